// Wuffs, the fastest published GIF, PNG, BMP and TGA decoders, as a benchmark peer: one call
// that reads a file and decodes its first frame to R, G, B(, A) rows. Built only when
// ../shared/peers/wuffs-v0.4.c is beside the source folder (WUFFS_PEER is then defined).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decodes the file to RGB (or RGBA when `alpha`) rows, top row first; with `keep` the bytes are
// copied there. `targa` picks the TGA decoder, which Wuffs does not choose by content.
bool wuffs_decode_file(const std::string& path, bool alpha, bool targa, std::vector<uint8_t>* keep);

// Every frame of a GIF file decoded with image bounds clipped to the screen and composited on
// one RGBA canvas by the GIF89a rules (Wuffs draws each frame; the disposals are done here, on
// the frame's rectangle only); with `keep`, each canvas is appended there.
bool wuffs_gif_frames_file(const std::string& path, std::vector<std::vector<uint8_t>>* keep);
