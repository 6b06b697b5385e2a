#pragma once
// The five metadata categories as the byte-level probes and strippers see
// them, in their fixed order: EXIF, XMP, IPTC, ICC, Other.
#include <cstdint>
#include <string>

namespace vesk::container {

enum class MetaCategory : std::uint8_t { None = 0, EXIF = 1, XMP = 2, IPTC = 4, ICC = 8, Other = 16 };

// A set of categories: what a probe found, or what a strip removes.
class CategorySet {
 public:
  constexpr CategorySet() = default;
  constexpr CategorySet(std::initializer_list<MetaCategory> cats) {
    for (MetaCategory c : cats) add(c);
  }
  static constexpr CategorySet all() {
    return {MetaCategory::EXIF, MetaCategory::XMP, MetaCategory::IPTC, MetaCategory::ICC,
            MetaCategory::Other};
  }

  constexpr bool has(MetaCategory c) const { return (bits_ & static_cast<std::uint8_t>(c)) != 0; }
  constexpr void add(MetaCategory c) { bits_ |= static_cast<std::uint8_t>(c); }
  constexpr void add(CategorySet s) { bits_ |= s.bits_; }
  constexpr bool any() const { return bits_ != 0; }
  constexpr bool intersects(CategorySet o) const { return (bits_ & o.bits_) != 0; }
  constexpr CategorySet operator&(CategorySet o) const { return fromBits(bits_ & o.bits_); }
  constexpr bool operator==(const CategorySet&) const = default;

 private:
  static constexpr CategorySet fromBits(unsigned b) {
    CategorySet s;
    s.bits_ = static_cast<std::uint8_t>(b);
    return s;
  }
  std::uint8_t bits_ = 0;
};

// "EXIF, XMP" style list in the fixed order; "none" for an empty set.
std::string categoryNames(CategorySet s);

}  // namespace vesk::container
