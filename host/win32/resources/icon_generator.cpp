// Draws the application icon and writes it as a Windows icon file with one 32-bit image per size.
// Built for the build machine and run by the Windows build: icon_generator <output.ico>
//
// The picture: a rounded indigo tile with a larkspan flower spike, florets stacked up a stem and shrinking
// toward the tip. Every size is drawn from the same shapes with 8 x 8 samples per pixel, so small sizes stay
// smooth.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr std::array<int, 7> kSizes = {16, 24, 32, 48, 64, 128, 256};
constexpr int kSamples = 8;

struct Color {
  double r, g, b, a;
};

Color Mix(Color from, Color to, double t) {
  return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
          from.a + (to.a - from.a) * t};
}

// Source-over, straight alpha.
Color Over(Color top, Color bottom) {
  const double a = top.a + bottom.a * (1 - top.a);
  if (a <= 0)
    return {0, 0, 0, 0};
  auto channel = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
  return {channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

bool InRoundedSquare(double x, double y, double inset, double radius) {
  const double lo = inset + radius;
  const double hi = 1 - inset - radius;
  const double dx = std::max({lo - x, 0.0, x - hi});
  const double dy = std::max({lo - y, 0.0, y - hi});
  if (x < inset || x > 1 - inset || y < inset || y > 1 - inset)
    return false;
  return dx * dx + dy * dy <= radius * radius;
}

struct Floret {
  double x, y, radius;
  Color color;
};

std::vector<Floret> Florets() {
  const Color deep{0.55, 0.42, 0.94, 1};
  const Color pale{0.82, 0.76, 1.0, 1};
  std::vector<Floret> florets;
  constexpr int kCount = 6;
  for (int i = 0; i < kCount; ++i) {
    const double t = double(i) / (kCount - 1);  // 0 at the bottom, 1 at the tip
    const double side = (i % 2 == 0 ? -1 : 1) * 0.045 * (1 - t);
    florets.push_back({0.5 + side, 0.70 - 0.46 * t, 0.125 - 0.07 * t, Mix(deep, pale, t)});
  }
  return florets;
}

// The colour of the picture at (x, y) in unit coordinates, y down.
Color Sample(double x, double y, const std::vector<Floret>& florets) {
  Color pixel{0, 0, 0, 0};
  if (!InRoundedSquare(x, y, 0.03, 0.2))
    return pixel;
  pixel = Mix(Color{0.20, 0.16, 0.38, 1}, Color{0.10, 0.08, 0.21, 1}, y);

  const bool onStem = std::abs(x - 0.5) <= 0.022 && y >= 0.24 && y <= 0.88;
  if (onStem)
    pixel = Over(Color{0.50, 0.74, 0.52, 1}, pixel);

  for (const Floret& floret : florets) {
    const double dx = x - floret.x;
    const double dy = y - floret.y;
    const double d2 = dx * dx + dy * dy;
    if (d2 <= floret.radius * floret.radius)
      pixel = Over(floret.color, pixel);
    const double eye = floret.radius * 0.32;
    if (d2 <= eye * eye)
      pixel = Over(Color{0.99, 0.93, 0.62, 1}, pixel);
  }
  return pixel;
}

// Bottom-up BGRA rows, straight alpha, as an icon's colour image wants them.
std::vector<uint8_t> Render(int size, const std::vector<Floret>& florets) {
  std::vector<uint8_t> bgra(size_t(size) * size * 4);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Color c =
              Sample((column + (sx + 0.5) / kSamples) / size, (row + (sy + 0.5) / kSamples) / size, florets);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      const size_t at = (size_t(size - 1 - row) * size + column) * 4;
      auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      bgra[at + 0] = a > 0 ? byte(b / a) : 0;
      bgra[at + 1] = a > 0 ? byte(g / a) : 0;
      bgra[at + 2] = a > 0 ? byte(r / a) : 0;
      bgra[at + 3] = byte(a / (kSamples * kSamples));
    }
  }
  return bgra;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(uint8_t(v >> shift));
}

// One icon image: the bitmap header (height doubled for the mask), the colour rows and the 1-bit mask rows,
// each mask row padded to 32 bits; a set mask bit marks a fully transparent pixel.
std::vector<uint8_t> IconImage(int size, const std::vector<uint8_t>& bgra) {
  const size_t maskStride = size_t((size + 31) / 32) * 4;
  std::vector<uint8_t> image;
  Put32(image, 40);
  Put32(image, uint32_t(size));
  Put32(image, uint32_t(size * 2));
  Put16(image, 1);
  Put16(image, 32);
  Put32(image, 0);  // BI_RGB
  Put32(image, uint32_t(bgra.size() + maskStride * size));
  Put32(image, 0);
  Put32(image, 0);
  Put32(image, 0);
  Put32(image, 0);
  image.insert(image.end(), bgra.begin(), bgra.end());
  for (int row = 0; row < size; ++row) {
    std::vector<uint8_t> mask(maskStride, 0);
    for (int column = 0; column < size; ++column) {
      if (bgra[(size_t(row) * size + column) * 4 + 3] == 0)
        mask[column / 8] |= uint8_t(0x80 >> (column % 8));
    }
    image.insert(image.end(), mask.begin(), mask.end());
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.ico>\n", argv[0]);
    return 2;
  }
  const std::vector<Floret> florets = Florets();
  std::vector<std::vector<uint8_t>> images;
  for (int size : kSizes)
    images.push_back(IconImage(size, Render(size, florets)));

  std::vector<uint8_t> file;
  Put16(file, 0);
  Put16(file, 1);  // icon
  Put16(file, uint16_t(kSizes.size()));
  uint32_t offset = uint32_t(6 + 16 * kSizes.size());
  for (size_t i = 0; i < kSizes.size(); ++i) {
    file.push_back(uint8_t(kSizes[i] % 256));  // 0 means 256
    file.push_back(uint8_t(kSizes[i] % 256));
    file.push_back(0);  // no palette
    file.push_back(0);
    Put16(file, 1);
    Put16(file, 32);
    Put32(file, uint32_t(images[i].size()));
    Put32(file, offset);
    offset += uint32_t(images[i].size());
  }
  for (const auto& image : images)
    file.insert(file.end(), image.begin(), image.end());

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "icon_generator: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
