// Decodes PNG files with libpng and checks their size: png_check W H file...
// Exit status 0 when every file decodes to W x H pixels and is not blank;
// W = H = 0 accepts any size.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool check(const char *path, png_uint_32 width, png_uint_32 height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) {
    std::fprintf(stderr, "%s: %s\n", path, image.message);
    return false;
  }
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  if (!read) std::fprintf(stderr, "%s: %s\n", path, image.message);
  bool blank = true;
  for (png_byte p : pixels) blank = blank && p == pixels[0];
  const bool any_size = width == 0 && height == 0;
  if (any_size) {
    width = image.width;
    height = image.height;
  }
  if (read && (image.width != width || image.height != height))
    std::fprintf(stderr, "%s: %u x %u, expected %u x %u\n", path, image.width, image.height, width,
                 height);
  if (read && blank) std::fprintf(stderr, "%s: every pixel is the same\n", path);
  return read && image.width == width && image.height == height && !blank;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  const auto width = static_cast<png_uint_32>(std::strtoul(argv[1], nullptr, 10));
  const auto height = static_cast<png_uint_32>(std::strtoul(argv[2], nullptr, 10));
  bool ok = true;
  for (int i = 3; i < argc; ++i) ok = check(argv[i], width, height) && ok;
  return ok ? 0 : 1;
}
