// velarind_icon_pixels cpp ICON.ico OUT.cpp   writes the 256x256 image as the window icon's
//                                             RGBA pixels (context::kWindowIconRgba)
// velarind_icon_pixels png ICON.ico OUT_DIR   writes OUT_DIR/<N>.png for every image
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "ico.h"
#include "png.h"

namespace {

constexpr std::uint32_t kWindowIconSize = 256;

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Write beside the target and rename, so that a failed run leaves no half file for Ninja.
  auto temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

std::string pixels_source(const icon_tool::Image& image) {
  std::string out =
      "// Generated from icons/icon.ico by velarind_icon_pixels; do not edit.\n"
      "#include \"src/context/window_icon_pixels.h\"\n\n"
      "namespace context {\n\n"
      "const std::array<std::uint8_t, 262144> kWindowIconRgba = {\n";
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::uint8_t v = image.rgba[i];
    out += {'0', 'x', kHex[v >> 4], kHex[v & 15], ','};
    out += (i % 16 == 15) ? '\n' : ' ';
  }
  out += "};\n\n}  // namespace context\n";
  return out;
}

int fail(std::string_view message) {
  std::fprintf(stderr, "velarind_icon_pixels: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: velarind_icon_pixels cpp|png ICON.ico OUT");
  const std::string_view mode = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[2]);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto images = icon_tool::read_ico(file);
  if (!images) return fail(std::string(argv[2]) + ": " + images.error());

  if (mode == "cpp") {
    for (const auto& image : *images) {
      if (image.size != kWindowIconSize) continue;
      if (!write_file(argv[3], pixels_source(image))) return fail(std::string("cannot write ") + argv[3]);
      return 0;
    }
    return fail("the icon has no 256x256 image");
  }
  if (mode == "png") {
    const std::filesystem::path dir = argv[3];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const auto& image : *images) {
      const auto png = icon_tool::encode_png(image.size, image.size, image.rgba);
      const auto path = dir / (std::to_string(image.size) + ".png");
      if (!write_file(path, {reinterpret_cast<const char*>(png.data()), png.size()})) {
        return fail("cannot write " + path.string());
      }
    }
    return 0;
  }
  return fail("unknown mode " + std::string(mode));
}
