#include "glyph_font.h"

#include <ft2build.h>
#include <iconv.h>
#include FT_FREETYPE_H
#include FT_BDF_H
#include FT_BITMAP_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <cstdint>
#include <cstdio>

namespace glyphgen {

std::string code_text(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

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

// A bitmap converted to one byte per pixel; FreeType owns its buffer.
class ConvertedBitmap {
 public:
  explicit ConvertedBitmap(FT_Library library) : library_(library) { FT_Bitmap_Init(&bitmap_); }
  ~ConvertedBitmap() { FT_Bitmap_Done(library_, &bitmap_); }
  ConvertedBitmap(const ConvertedBitmap&) = delete;
  ConvertedBitmap& operator=(const ConvertedBitmap&) = delete;
  FT_Bitmap* get() { return &bitmap_; }

 private:
  FT_Library library_;
  FT_Bitmap bitmap_;
};

// GB 2312 code of a character in its GL form (0x2121..0x7E7E), the index of
// X11 GB2312.1980 fonts; 0 when GB 2312 has no such character. glibc's iconv
// gives the EUC-CN form, which is the GL form with the top bit of each byte set.
unsigned gb2312_code(char32_t code) {
  iconv_t converter = iconv_open("GB2312", "UTF-8");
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
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  bool is_bitmap = false;
  std::string charset;

  Impl() {
    if (FT_Init_FreeType(&library) != 0) {
      library = nullptr;
      throw GlyphgenError("cannot start FreeType");
    }
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }

  void open(const std::string& path, FT_Long index) {
    if (face != nullptr) {
      FT_Done_Face(face);
      face = nullptr;
    }
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) {
      face = nullptr;
      throw GlyphgenError("cannot read font file " + path + " (not a font FreeType can open)");
    }
  }

  // The name record `id` in American English, or empty.
  [[nodiscard]] std::string name_record(FT_UShort id) const {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
      FT_SfntName name{};
      if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
      if (name.name_id == id && name.platform_id == TT_PLATFORM_MICROSOFT &&
          name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) {
        return utf16be_to_utf8(name.string, name.string_len);
      }
    }
    return {};
  }

  [[nodiscard]] std::string bdf_property(const char* name) const {
    BDF_PropertyRec value{};
    if (FT_Get_BDF_Property(face, name, &value) != 0) return {};
    if (value.type != BDF_PROPERTY_TYPE_ATOM || value.u.atom == nullptr) return {};
    return value.u.atom;
  }
};

GlyphFont::GlyphFont(std::string path, std::unique_ptr<Impl> impl) : path_(std::move(path)), impl_(std::move(impl)) {}
GlyphFont::~GlyphFont() = default;
GlyphFont::GlyphFont(GlyphFont&&) noexcept = default;
GlyphFont& GlyphFont::operator=(GlyphFont&&) noexcept = default;

GlyphFont GlyphFont::bitmap(const std::string& path, std::string_view charset) {
  auto impl = std::make_unique<Impl>();
  impl->open(path, 0);
  impl->is_bitmap = true;
  impl->charset = std::string(charset);
  FT_Face face = impl->face;
  if (!FT_HAS_FIXED_SIZES(face) || face->num_fixed_sizes < 1) {
    throw GlyphgenError("font file " + path + " holds no bitmap strike; a bitmap font is needed");
  }
  if (FT_Select_Size(face, 0) != 0) throw GlyphgenError("cannot select the bitmap strike of " + path);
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
  impl->open(path, 0);
  const FT_Long faces = impl->face->num_faces;
  for (FT_Long index = 0; index < faces; ++index) {
    impl->open(path, index);
    if (impl->face->family_name != nullptr && family == impl->face->family_name) {
      if (!FT_IS_SCALABLE(impl->face))
        throw GlyphgenError("face " + std::string(family) + " of " + path + " is not an outline font");
      return GlyphFont(path, std::move(impl));
    }
  }
  throw GlyphgenError("font file " + path + " has no face of the family " + std::string(family));
}

std::vector<InkPixel> GlyphFont::ink(char32_t code, int pixels) const {
  FT_Face face = impl_->face;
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
  // Hinted monochrome rendering: strokes snap to whole pixels as they must on
  // a 1-bit panel, instead of a grey edge thresholded at random.
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    throw GlyphgenError("cannot render " + code_text(code) + " from " + path_);
  }
  const FT_GlyphSlot slot = face->glyph;

  ConvertedBitmap converted(impl_->library);
  if (FT_Bitmap_Convert(impl_->library, &slot->bitmap, converted.get(), 1) != 0) {
    throw GlyphgenError("cannot convert the bitmap of " + code_text(code) + " from " + path_);
  }
  const FT_Bitmap& bitmap = *converted.get();
  if (bitmap.pitch < 0 || (bitmap.rows > 0 && bitmap.buffer == nullptr)) {
    throw GlyphgenError("unexpected bitmap layout for " + code_text(code) + " in " + path_);
  }
  const int levels = bitmap.num_grays > 1 ? bitmap.num_grays : 2;
  std::vector<InkPixel> ink;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      if (2 * static_cast<int>(line[column]) >= levels) {
        ink.push_back({slot->bitmap_left + static_cast<int>(column), slot->bitmap_top - 1 - static_cast<int>(row)});
      }
    }
  }
  return ink;
}

FontFacts GlyphFont::facts() const {
  FontFacts facts;
  if (impl_->is_bitmap) {
    facts.name = impl_->bdf_property("FONT");
    facts.copyright = impl_->bdf_property("COPYRIGHT");
    return facts;
  }
  const FT_Face face = impl_->face;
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
