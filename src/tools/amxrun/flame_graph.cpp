/*
 * Builds a tree of call paths from folded stack lines, adding each line's count to every frame
 * along its path, then writes the tree as SVG. The root's total is spread over 1180 pixels, each
 * child is drawn one row above its parent starting at the parent's left edge, and siblings sit
 * side by side in name order. Rows are counted up from the bottom, so the picture's height follows
 * the deepest path.
 */
#include "flame_graph.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

namespace tessera::amxrun {
namespace {

constexpr double kWidth = 1200;
constexpr double kFrameHeight = 18;
constexpr double kMargin = 10;
constexpr double kTitleHeight = 30;
constexpr double kCharWidth = 7;  // of the 12-pixel monospace labels
constexpr double kNarrowest = 0.5;  // boxes narrower than this (in pixels) are left out

// A frame's total includes its children's totals, so a child is never wider than its parent.
struct Frame {
  std::string name;
  std::uint64_t total = 0;
  std::map<std::string, std::unique_ptr<Frame>> children;  // by name: the order of the boxes
};

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters are not allowed in XML, and a byte above 127 may not be UTF-8: both show as "?".
        out += static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e ? '?' : c;
    }
  }
  return out;
}

// Warm colours, the hue taken from the name so that a function keeps its colour everywhere.
std::string colour(const std::string& name) {
  // 32-bit FNV-1a over the name's bytes; parts of the hash pick red in 205..254, green in 80..209
  // and blue in 0..54.
  std::uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  char text[32];
  std::snprintf(text, sizeof text, "rgb(%u,%u,%u)", 205 + h % 50, 80 + (h >> 8) % 130, (h >> 16) % 55);
  return text;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The node itself counts one, so a leaf gives 1 and a root whose paths are one name long gives 2.
int depth_of(const Frame& f) {
  int deepest = 0;
  for (const auto& [name, child] : f.children) deepest = std::max(deepest, depth_of(*child));
  return deepest + 1;
}

struct Drawer {
  std::ostream& out;
  std::uint64_t all;
  double scale;    // pixels per instruction
  double bottom;   // y of the lowest row

  void draw(const Frame& f, double x, int level, const std::string& path) {
    const double width = static_cast<double>(f.total) * scale;
    // Since children are no wider than their parent, skipping a narrow box also skips everything
    // stacked on it.
    if (width < kNarrowest) return;
    const double y = bottom - kFrameHeight * (level + 1);
    const std::string stack = path.empty() ? f.name : path + ";" + f.name;
    char share[32];
    std::snprintf(share, sizeof share, "%.2f%%", 100.0 * static_cast<double>(f.total) / static_cast<double>(all));
    out << "<g><title>" << escaped(stack) << " (" << f.total << " instructions, " << share << ")</title>"
        << "<rect x=\"" << number(x) << "\" y=\"" << number(y) << "\" width=\"" << number(width) << "\" height=\""
        << number(kFrameHeight - 1) << "\" rx=\"2\" fill=\"" << colour(f.name) << "\"/>";
    // The label gets the width less 3 pixels of padding on each side, at 7 pixels a character. A
    // 100-pixel box fits 13 characters, so a 20-character name shows as its first 11 followed by
    // "..".
    const auto fits = static_cast<std::size_t>((width - 6) / kCharWidth);
    if (fits >= 3) {
      std::string label = f.name.size() <= fits ? f.name : f.name.substr(0, fits - 2) + "..";
      out << "<text x=\"" << number(x + 3) << "\" y=\"" << number(y + kFrameHeight - 5) << "\">" << escaped(label)
          << "</text>";
    }
    out << "</g>\n";
    double child_x = x;
    for (const auto& [name, child] : f.children) {
      draw(*child, child_x, level + 1, stack);
      // This advances even when the child was left out, so later siblings keep their places.
      child_x += static_cast<double>(child->total) * scale;
    }
  }
};

}  // namespace

void write_flame_graph(std::ostream& out, const std::vector<std::string>& folded, const std::string& title) {
  Frame root;
  for (const std::string& line : folded) {
    const auto space = line.rfind(' ');
    // Skips lines with no space, nothing after the last space, a non-digit there, or a count of 20
    // digits or more; that last limit keeps stoull within 64 bits.
    if (space == std::string::npos || space + 1 == line.size() ||
        line.find_first_not_of("0123456789", space + 1) != std::string::npos || line.size() - space > 20)
      continue;
    const std::uint64_t count = std::stoull(line.substr(space + 1));
    root.total += count;
    Frame* at = &root;
    for (std::size_t from = 0; from < space;) {
      // When no ';' remains, find returns npos and min turns it into the space, so the last name
      // ends there: "main;g 5" gives "main", then "g".
      const std::size_t semicolon = std::min(line.find(';', from), space);
      const std::string name = line.substr(from, semicolon - from);
      auto& slot = at->children[name];
      if (!slot) {
        slot = std::make_unique<Frame>();
        slot->name = name;
      }
      at = slot.get();
      at->total += count;
      from = semicolon + 1;
    }
  }
  // One is taken off for the root, which is never drawn; an empty input still gets one row of
  // height.
  const int depth = depth_of(root) - 1;
  const double height = kTitleHeight + kFrameHeight * std::max(depth, 1) + 2 * kMargin;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << kWidth << "\" height=\""
      << number(height) << "\" viewBox=\"0 0 " << kWidth << " " << number(height) << "\">\n"
      << "<style>text { font-family: monospace; font-size: 12px; fill: #000; }</style>\n"
      << "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#fdf6e3\"/>\n"
      << "<text x=\"" << kWidth / 2 << "\" y=\"20\" text-anchor=\"middle\" style=\"font-size: 15px\">"
      << escaped(title) << " (" << root.total << " instructions)</text>\n";
  if (root.total > 0) {
    // With 1000 instructions, each gets 1180 / 1000 = 1.18 pixels, so a function with 250 is drawn
    // 295 pixels wide. When the total is 0, nothing is drawn and there is no division.
    Drawer d{out, root.total, (kWidth - 2 * kMargin) / static_cast<double>(root.total), height - kMargin};
    double x = kMargin;
    for (const auto& [name, child] : root.children) {
      d.draw(*child, x, 0, "");
      x += static_cast<double>(child->total) * d.scale;
    }
  }
  out << "</svg>\n";
}

}  // namespace tessera::amxrun
