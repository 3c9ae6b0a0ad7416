/* The library's d3i.h beside another image library's header in one C program: no name of d3i.h
 * (types, macros, functions) collides with that library's, and both link. Usage: beside_magick
 * PICTURE, a PNG. */
#include <dot3image/d3i.h>
#include <wand/MagickWand.h>

#include <stdio.h>

int main(int argc, char** argv) {
  d3i_image image;
  MagickWand* wand;
  int result;
  if (argc != 2) return 2;
  MagickWandGenesis();
  wand = NewMagickWand();
  result = d3i_load_file(argv[1], NULL, &image);
  if (result != D3I_OK) {
    fprintf(stderr, "beside_magick: %s (%s)\n", d3i_result_name(result), d3i_error_text());
    return 1;
  }
  printf("beside_magick: %u x %u x %u through d3i_ beside MagickWand\n", image.width, image.height, image.components);
  d3i_free(&image);
  DestroyMagickWand(wand);
  MagickWandTerminus();
  return 0;
}
