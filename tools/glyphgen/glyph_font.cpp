// The CJK fonts of lumbrix_glyphgen: a GB 2312 bitmap font or one face of an
// outline font collection, through the shared FreeType face of the table
// generators, and what the header tells about them.

#include "glyph_font.h"

#include <iconv.h>
#include FT_BDF_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <cstdint>

namespace glyphgen {

std::string utf8(char32_t code) {
  std::string out;
  const auto c = static_cast<std::uint32_t>(code);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

namespace {

// GB 2312 code of a character in its GL form (0x2121..0x7E7E), the index of
// X11 GB2312.1980 fonts; 0 when GB 2312 has no such character. glibc's iconv
// gives the EUC-CN form, which is the GL form with the top bit of each byte set.
unsigned gb2312_code(char32_t code) {
  iconv_t converter = iconv_open("GB2312", "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports failure as (iconv_t)-1
  if (converter == reinterpret_cast<iconv_t>(-1)) throw GlyphgenError("this system's iconv cannot convert to GB2312");
  std::string in = utf8(code);
  char out[8] = {};
  char* in_pointer = in.data();
  std::size_t in_left = in.size();
  char* out_pointer = out;
  std::size_t out_left = sizeof out;
  const std::size_t converted = iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left);
  iconv_close(converter);
  const std::size_t length = sizeof out - out_left;
  if (converted == static_cast<std::size_t>(-1) || length != 2) return 0;
  const auto high = static_cast<unsigned char>(out[0]);
  const auto low = static_cast<unsigned char>(out[1]);
  if (high < 0xA1 || low < 0xA1) return 0;
  return ((high & 0x7FU) << 8) | (low & 0x7FU);
}

// A name record of the Windows platform in UTF-16BE, as UTF-8.
std::string utf16be_to_utf8(const FT_Byte* bytes, FT_UInt length) {
  std::string out;
  for (FT_UInt i = 0; i + 1 < length; i += 2) {
    char32_t unit = static_cast<char32_t>((bytes[i] << 8) | bytes[i + 1]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < length) {
      const auto low = static_cast<char32_t>((bytes[i + 2] << 8) | bytes[i + 3]);
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    out += utf8(unit);
  }
  return out;
}

}  // namespace

struct GlyphFont::Impl {
  bitmap_tables::FreetypeFace face;
  bool is_bitmap = false;
  std::string charset;

  // The name record `id` in American English, or empty.
  [[nodiscard]] std::string name_record(FT_UShort id) const {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face.face());
    for (FT_UInt i = 0; i < count; ++i) {
      FT_SfntName name{};
      if (FT_Get_Sfnt_Name(face.face(), i, &name) != 0) continue;
      if (name.name_id == id && name.platform_id == TT_PLATFORM_MICROSOFT &&
          name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) {
        return utf16be_to_utf8(name.string, name.string_len);
      }
    }
    return {};
  }
};

GlyphFont::GlyphFont(std::string path, std::unique_ptr<Impl> impl) : path_(std::move(path)), impl_(std::move(impl)) {}
GlyphFont::~GlyphFont() = default;
GlyphFont::GlyphFont(GlyphFont&&) noexcept = default;
GlyphFont& GlyphFont::operator=(GlyphFont&&) noexcept = default;

GlyphFont GlyphFont::bitmap(const std::string& path, std::string_view charset) {
  auto impl = std::make_unique<Impl>();
  impl->face.open(path, 0);
  impl->is_bitmap = true;
  impl->charset = std::string(charset);
  impl->face.select_first_strike(path);
  FT_Face face = impl->face.face();
  if (!charset.empty()) {
    const char* encoding = nullptr;
    const char* registry = nullptr;
    if (FT_Get_BDF_Charset_ID(face, &encoding, &registry) != 0 || registry == nullptr ||
        std::string_view(registry).substr(0, charset.size()) != charset) {
      throw GlyphgenError("font file " + path + " is not indexed by " + std::string(charset));
    }
    // A font of a national character set has one character map, with its own
    // codes; FreeType does not select it by itself.
    if (face->num_charmaps < 1 || FT_Set_Charmap(face, face->charmaps[0]) != 0) {
      throw GlyphgenError("cannot select the character map of " + path);
    }
  }
  return GlyphFont(path, std::move(impl));
}

GlyphFont GlyphFont::outline(const std::string& path, std::string_view family) {
  auto impl = std::make_unique<Impl>();
  impl->face.open(path, 0);
  const FT_Long faces = impl->face.face()->num_faces;
  for (FT_Long index = 0; index < faces; ++index) {
    impl->face.open(path, index);
    const FT_Face face = impl->face.face();
    if (face->family_name != nullptr && family == face->family_name) {
      if (!FT_IS_SCALABLE(face))
        throw GlyphgenError("face " + std::string(family) + " of " + path + " is not an outline font");
      return GlyphFont(path, std::move(impl));
    }
  }
  throw GlyphgenError("font file " + path + " has no face of the family " + std::string(family));
}

std::vector<InkPixel> GlyphFont::ink(char32_t code, int pixels) const {
  FT_Face face = impl_->face.face();
  FT_ULong font_code = code;
  if (impl_->charset == "GB2312") {
    font_code = gb2312_code(code);
    if (font_code == 0) throw GlyphgenError(code_text(code) + " " + utf8(code) + " is not a GB 2312 character");
  }
  const FT_UInt index = FT_Get_Char_Index(face, font_code);
  if (index == 0) throw GlyphgenError("font " + path_ + " has no glyph for " + code_text(code) + " " + utf8(code));

  if (impl_->is_bitmap) {
    if (face->available_sizes[0].height != pixels) {
      throw GlyphgenError("font " + path_ + " is a " + std::to_string(face->available_sizes[0].height) +
                          "-pixel bitmap font, not " + std::to_string(pixels) + " pixels");
    }
  } else if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
    throw GlyphgenError("cannot scale " + path_ + " to " + std::to_string(pixels) + " pixels");
  }
  return impl_->face.ink(index, code, path_);
}

FontFacts GlyphFont::facts() const {
  FontFacts facts;
  if (impl_->is_bitmap) {
    facts.name = impl_->face.bdf_property("FONT");
    facts.copyright = impl_->face.bdf_property("COPYRIGHT");
    return facts;
  }
  const FT_Face face = impl_->face.face();
  facts.name = std::string(face->family_name != nullptr ? face->family_name : "") + " " +
               (face->style_name != nullptr ? face->style_name : "");
  facts.version = impl_->name_record(TT_NAME_ID_VERSION_STRING);
  facts.copyright = impl_->name_record(TT_NAME_ID_COPYRIGHT);
  facts.licence = impl_->name_record(TT_NAME_ID_LICENSE);
  const std::string url = impl_->name_record(TT_NAME_ID_LICENSE_URL);
  if (!url.empty()) facts.licence += (facts.licence.empty() ? "" : " ") + url;
  return facts;
}

}  // namespace glyphgen
