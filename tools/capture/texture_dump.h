// The registered textures as GL holds them, written into a folder for comparison between runs
// and builds: every level of every 2D texture as texture_NN_level_L.png, the light volume as
// raw RGB (texture_NN.rgb) with its sizes in texture_NN.json.
#pragma once
#include <string>

class Renderer;

// Binds on the active unit and leaves nothing bound: the renderer binds before use. Each file
// appears whole or not at all. False, with a message on stderr, when a file could not be written.
bool dump_textures(const Renderer& renderer, const std::string& dir);
