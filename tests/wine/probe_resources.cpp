// The module's resources as Windows itself serves them: every bitmap through
// FindResource/SizeofResource and LoadBitmap/GetDIBits, as the simulator
// loads them; the version block through the version API; and every bitmap
// the records name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "probe.h"

using namespace gauge;

namespace {

// Width and height are in pixels. check_bitmap derives the row stride and the expected byte size
// from them, so a wrong entry here shows up as a size failure.
struct BitmapSize {
  unsigned id;
  int width, height;
};

// Every bitmap the module may carry, by id, with its size.
const BitmapSize module_bitmaps[] = {
    {4096, 251, 251}, {4099, 71, 20},   {4102, 251, 251}, {4352, 251, 251}, {4355, 142, 17},
    {4358, 97, 19},   {4361, 125, 125}, {4608, 251, 251}, {4611, 142, 17},  {4864, 251, 251},
    {4867, 142, 17},  {5120, 251, 251}, {5123, 150, 25},  {5126, 251, 251}, {5376, 251, 251},
    {5379, 150, 25},  {5632, 251, 251}, {5635, 150, 25},  {5638, 251, 251}, {5888, 251, 251},
    {5891, 97, 19},   {5894, 142, 17},  {6144, 251, 251}, {6147, 150, 25},  {6150, 150, 25},
    {6153, 251, 251}, {6156, 22, 22},   {6157, 22, 22},   {6400, 251, 251}, {6403, 142, 17},
    {8192, 251, 251}, {8195, 251, 251}, {8196, 251, 251}, {8448, 251, 251}, {8451, 251, 251},
    {8452, 251, 251}, {8453, 251, 251}, {8454, 251, 251},
};

// Null means the id is not in the table, which check_bitmap reports as a bitmap that does not
// belong in the module.
const BitmapSize *bitmap_size(unsigned id) {
  for (const BitmapSize &b : module_bitmaps)
    if (b.id == id) return &b;
  return nullptr;
}

// --- What the resource directory holds --------------------------------------

struct Listing {
  std::vector<ULONG_PTR> types;                   // integer types; names count as faults
  // Ids stand in the order in which Windows enumerates them, and string names are left out.
  std::map<ULONG_PTR, std::vector<ULONG_PTR>> ids;  // by type
  // The key is the pair of type and id. More than one entry in the vector means the same resource
  // exists in several languages.
  std::map<std::pair<ULONG_PTR, ULONG_PTR>, std::vector<WORD>> languages;
  int named = 0;                                  // resources or types named by string
};

// The Listing travels through the enumeration as a LONG_PTR and is cast back here. Returning TRUE
// asks for the next language; FALSE would end the enumeration early.
BOOL CALLBACK on_language(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR listing) {
  reinterpret_cast<Listing *>(listing)
      ->languages[{reinterpret_cast<ULONG_PTR>(type), reinterpret_cast<ULONG_PTR>(name)}]
      .push_back(language);
  return TRUE;
}

BOOL CALLBACK on_name(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR listing) {
  auto *l = reinterpret_cast<Listing *>(listing);
  // A name is either a small integer stored in the pointer or a real string address. An address
  // must not be filed as an id, so strings are only counted, and TRUE keeps the enumeration going.
  if (!IS_INTRESOURCE(name)) {
    ++l->named;
    return TRUE;
  }
  l->ids[reinterpret_cast<ULONG_PTR>(type)].push_back(reinterpret_cast<ULONG_PTR>(name));
  // Runs to its end inside this callback, so the languages of one resource are complete before the
  // next name arrives.
  EnumResourceLanguagesW(module, type, name, on_language, listing);
  return TRUE;
}

BOOL CALLBACK on_type(HMODULE module, LPWSTR type, LONG_PTR listing) {
  auto *l = reinterpret_cast<Listing *>(listing);
  // A type named by a string adds one to named, however many resources it holds, because its names
  // are not enumerated.
  if (!IS_INTRESOURCE(type)) {
    ++l->named;
    return TRUE;
  }
  l->types.push_back(reinterpret_cast<ULONG_PTR>(type));
  EnumResourceNamesW(module, type, on_name, listing);
  return TRUE;
}

Listing list_resources(HMODULE module) {
  Listing l;
  // The calls nest from types to names to languages and all finish before this returns, so passing
  // the address of a local is valid.
  EnumResourceTypesW(module, on_type, reinterpret_cast<LONG_PTR>(&l));
  return l;
}

// The resource's bytes as the loader maps them, or null.
const std::uint8_t *resource_bytes(HMODULE module, unsigned id, DWORD *size) {
  // Type 2 is RT_BITMAP, so this finds bitmaps only. When the lookup fails, size is left as the
  // caller set it, which is why callers start it at 0.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2));
  if (!found) return nullptr;
  *size = SizeofResource(module, found);
  // The pointer leads into the module's own mapped image. It stays valid while the module is
  // loaded and must not be freed.
  HGLOBAL loaded = LoadResource(module, found);
  return loaded ? static_cast<const std::uint8_t *>(LockResource(loaded)) : nullptr;
}

// Bytes are widened to int before shifting. The top byte is cast to unsigned first because a value
// of 0x80 or more shifted by 24 would not fit a signed int. Bytes FB 00 00 00 give 251.
std::uint32_t le32(const std::uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One bitmap: its size in the directory, and the pixels LoadBitmap gives,
// read back with GetDIBits at 8 and at 32 bits, against the resource's own
// colour table and rows.
void check_bitmap(Probe &probe, unsigned id) {
  const BitmapSize *want = bitmap_size(id);
  if (!probe.check(want != nullptr, "bitmap %u is not one of the module's bitmaps", id)) return;
  DWORD size = 0;
  const std::uint8_t *res = resource_bytes(probe.module, id, &size);
  if (!probe.check(res != nullptr, "bitmap %u: FindResource/LoadResource failed", id)) return;
  // Rows of a DIB are padded to a multiple of four bytes: a width of 251 gives 252, 142 gives 144
  // and 22 gives 24.
  const int stride = (want->width + 3) & ~3;
  // A 40-byte header, 256 colours of four bytes each, then the padded rows at one byte per pixel.
  // A bitmap resource has no file header in front of these. For 142 x 17 that is 1064 + 144 * 17 =
  // 3512.
  const DWORD want_size = 40 + 1024 + stride * want->height;
  // All reads below use fixed offsets into the resource, so the exact size has to be settled
  // before the first of them.
  if (!probe.check(size == want_size, "bitmap %u: SizeofResource %lu, want %lu", id,
                   static_cast<unsigned long>(size), static_cast<unsigned long>(want_size)))
    return;
  // Offsets 4 and 8 hold the header's width and height. A positive height also means that the rows
  // are stored from the bottom up, as the loops below assume.
  probe.check(static_cast<int>(le32(res + 4)) == want->width &&
                  static_cast<int>(le32(res + 8)) == want->height,
              "bitmap %u: header gives %d x %d, want %d x %d", id, static_cast<int>(le32(res + 4)),
              static_cast<int>(le32(res + 8)), want->width, want->height);
  // Each colour is four bytes in the order blue, green, red, reserved, hence the 4 * index steps
  // and the c[0] to c[2] order further down.
  const std::uint8_t *table = res + 40;
  const std::uint8_t *rows = res + 40 + 1024;  // bottom row first

  // The bitmap belongs to this function from here on and is released by DeleteObject at the end.
  HBITMAP bitmap = LoadBitmapW(probe.module, MAKEINTRESOURCEW(id));
  if (!probe.check(bitmap != nullptr, "bitmap %u: LoadBitmap failed (%lu)", id,
                   static_cast<unsigned long>(GetLastError())))
    return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  probe.check(info.bmWidth == want->width && info.bmHeight == want->height,
              "bitmap %u: LoadBitmap gives %ld x %ld, want %d x %d", id,
              static_cast<long>(info.bmWidth), static_cast<long>(info.bmHeight), want->width,
              want->height);

  // GetDIBits needs a device context, and the screen's will do. No path returns between here and
  // ReleaseDC, so the context and the bitmap are both given back even when checks fail.
  HDC dc = GetDC(nullptr);

  // 32 bits: every pixel is exactly its palette colour, and black exactly
  // where the resource has index 0, the see-through colour.
  {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = want->width;
    bi.bmiHeader.biHeight = want->height;  // bottom row first, like the resource
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a row is a multiple of four bytes by itself, so there is no padding and pixels
    // are indexed by width, while the resource's rows are indexed by stride.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(want->width) * want->height);
    // The return value is the number of rows copied. Anything but the full height means part of
    // the buffer was never filled, so the comparison is skipped.
    const int got = GetDIBits(dc, bitmap, 0, want->height, pixels.data(), &bi, DIB_RGB_COLORS);
    if (probe.check(got == want->height, "bitmap %u: GetDIBits(32) read %d rows", id, got)) {
      int wrong = 0, black_mismatch = 0;
      for (int row = 0; row < want->height; ++row)
        for (int x = 0; x < want->width; ++x) {
          const std::uint8_t index = rows[row * stride + x];
          const std::uint8_t *c = table + 4 * index;
          // Builds the colour the way a 32-bit pixel reads as a number, with blue lowest: blue
          // 0x10, green 0x20 and red 0x30 give 0x302010.
          const std::uint32_t expect = c[0] | (c[1] << 8) | (c[2] << 16);
          // The top byte of a 32-bit BI_RGB pixel carries no colour, so it is masked off before
          // the comparison.
          const std::uint32_t px = pixels[static_cast<std::size_t>(row) * want->width + x] & 0xFFFFFF;
          wrong += px != expect;
          // Counts a mismatch in either direction: a visible colour that comes out black, and an
          // index 0 pixel that does not.
          black_mismatch += (px == 0) != (index == 0);
        }
      probe.check(wrong == 0, "bitmap %u: %d pixels differ from the resource's colours", id, wrong);
      probe.check(black_mismatch == 0,
                  "bitmap %u: %d pixels are black without index 0, or index 0 without black", id,
                  black_mismatch);
    }
  }

  // 8 bits: a device bitmap read back at 8 bits comes in the display's
  // standard 256-colour table, not the resource's, so only the see-through
  // colour can be held to exactly: index 0 must come back black, and every
  // pixel within one step of that table (51 per channel) of its colour.
  {
    // BITMAPINFO itself declares room for one colour, but at 8 bits GetDIBits writes 256 of them
    // behind the header. The buffer is therefore 40 + 1024 = 1064 bytes.
    std::vector<std::uint8_t> header(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto *bi = reinterpret_cast<BITMAPINFO *>(header.data());
    bi->bmiHeader.biSize = sizeof bi->bmiHeader;
    bi->bmiHeader.biWidth = want->width;
    bi->bmiHeader.biHeight = want->height;
    bi->bmiHeader.biPlanes = 1;
    bi->bmiHeader.biBitCount = 8;
    bi->bmiHeader.biCompression = BI_RGB;
    // At 8 bits the rows read back are padded just like the resource's, so the same stride serves
    // both the buffer size and the row index.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * want->height);
    // This call fills the colour table in bi as well as the pixels, and the lookup below depends
    // on both.
    const int got = GetDIBits(dc, bitmap, 0, want->height, pixels.data(), bi, DIB_RGB_COLORS);
    if (probe.check(got == want->height, "bitmap %u: GetDIBits(8) read %d rows", id, got)) {
      int see_through_lost = 0, off_colour = 0;
      for (int row = 0; row < want->height; ++row)
        for (int x = 0; x < want->width; ++x) {
          const std::uint8_t index = rows[row * stride + x];
          // A pixel read back is an index into the returned table, while the resource's index
          // belongs to the resource's table. The two numbers cannot be compared, only the colours
          // they stand for.
          const RGBQUAD &q = bi->bmiColors[pixels[static_cast<std::size_t>(row) * stride + x]];
          const std::uint8_t *c = table + 4 * index;
          if (index == 0 && (q.rgbRed || q.rgbGreen || q.rgbBlue)) ++see_through_lost;
          // The bytes are promoted to int, so the differences can go negative before abs. A
          // channel of 200 that returns as 204 is 4 off and passes; 255 would be 55 off and count.
          if (std::abs(q.rgbBlue - c[0]) > 51 || std::abs(q.rgbGreen - c[1]) > 51 ||
              std::abs(q.rgbRed - c[2]) > 51)
            ++off_colour;
        }
      probe.check(see_through_lost == 0, "bitmap %u: at 8 bits %d index-0 pixels are not black",
                  id, see_through_lost);
      probe.check(off_colour == 0, "bitmap %u: at 8 bits %d pixels are far from their colour", id,
                  off_colour);
    }
  }
  ReleaseDC(nullptr, dc);
  DeleteObject(bitmap);
}

// The bitmaps the records name: every element's, and every frame of an icon.
std::set<unsigned> named_bitmaps(Probe &probe) {
  // Walks all gauges' elements with an explicit stack instead of recursion. The order of visits
  // does not matter, because the ids end up in a set that also merges repeated ones.
  std::set<unsigned> ids;
  std::vector<const ElementHeader *> pending;
  for (GaugeHeader *g : probe.linkage->gauges) {
    // The first null slot ends the gauge table, so gauges after a gap would not be visited.
    if (!g) break;
    if (g->elements)
      for (ElementHeader *e : g->elements->elements)
        if (e) pending.push_back(e);
  }
  std::set<const ElementHeader *> seen;
  while (!pending.empty()) {
    const ElementHeader *e = pending.back();
    pending.pop_back();
    // insert reports false for an element met before. That keeps an element reachable by two lists
    // from being walked twice, and lets the loop end even if children led back to a parent.
    if (!seen.insert(e).second) continue;
    if (e->element_type == element_icon) {
      const auto *icon = reinterpret_cast<const IconElement *>(e);
      // An icon's frames have consecutive ids starting at its resource_id. The Landing Gear's 8195
      // with two frames adds 8195 and 8196.
      for (std::uint32_t k = 0; k < icon->frame_count; ++k) ids.insert(e->resource_id + k);
    } else {
      ids.insert(e->resource_id);
    }
    if (e->children)
      for (ElementHeader *c : e->children->elements)
        if (c) pending.push_back(c);
  }
  return ids;
}

}  // namespace

// Lists the resource directory once, checks its shape from that listing, then opens each bitmap
// found. The order goes from general to specific, so a stray type or language is reported even if
// the bitmaps are missing.
PROBE_GROUP(bitmaps) {
  const Listing l = list_resources(probe.module);
  probe.check(l.named == 0, "%d resources or types are named by string, not by number", l.named);
  // Type 2 is RT_BITMAP and type 16 is RT_VERSION.
  for (ULONG_PTR type : l.types)
    probe.check(type == 2 || type == 16, "resource of type %lu: only bitmaps and the version block",
                static_cast<unsigned long>(type));
  // 1033 is 0x0409, US English, the same language the version block names.
  for (const auto &[key, languages] : l.languages)
    probe.check(languages.size() == 1 && languages[0] == 1033,
                "resource %lu/%lu: languages other than 1033 only (%zu of them, first %u)",
                static_cast<unsigned long>(key.first), static_cast<unsigned long>(key.second),
                languages.size(), languages.empty() ? 0u : languages[0]);
  const auto version = l.ids.find(16);
  probe.check(version != l.ids.end() && version->second.size() == 1 && version->second[0] == 1,
              "the version block should be the one resource of type 16, id 1");

  const auto bitmaps = l.ids.find(2);
  if (!probe.check(bitmaps != l.ids.end() && !bitmaps->second.empty(), "no bitmap resources"))
    return;
  // Driven by what the module holds, not by module_bitmaps: an unknown id fails here, while a
  // table entry that is absent from the module does not.
  for (ULONG_PTR id : bitmaps->second) check_bitmap(probe, static_cast<unsigned>(id));

  // The shared needles: each copy byte for byte the same.
  const std::vector<std::vector<unsigned>> shared = {
      {4355, 4611, 4867, 5894, 6403}, {4358, 5891}, {5123, 5379, 5635, 6147, 6150}};
  for (const std::vector<unsigned> &group : shared) {
    DWORD first_size = 0;
    const std::uint8_t *first = resource_bytes(probe.module, group[0], &first_size);
    if (!probe.check(first != nullptr, "bitmap %u missing", group[0])) continue;
    for (unsigned id : group) {
      DWORD size = 0;
      const std::uint8_t *bytes = resource_bytes(probe.module, id, &size);
      // The order of the tests matters: memcmp runs only with a non-null pointer and equal sizes,
      // so it stays inside both resources. The first id of each group is compared with itself.
      probe.check(bytes && size == first_size && std::memcmp(bytes, first, size) == 0,
                  "bitmap %u is not byte for byte bitmap %u", id, group[0]);
    }
  }
  // A 251 x 251 bitmap is 64316 bytes.
  DWORD face_size = 0;
  // Only the size is wanted. The sum is 40 + 1024 + 252 * 251 = 64316, and if the bitmap is
  // missing, face_size stays 0 and the check fails.
  resource_bytes(probe.module, 5888, &face_size);
  probe.check(face_size == 64316, "the Tachometer face is %lu bytes, want 64316",
              static_cast<unsigned long>(face_size));
}

// Works from the records to the resources, the opposite direction to the bitmaps group. Each id a
// record names must be found in the directory and also load as a bitmap.
PROBE_GROUP(bitmaps_named) {
  const std::set<unsigned> named = named_bitmaps(probe);
  probe.check(!named.empty(), "the records name no bitmaps");
  for (unsigned id : named) {
    DWORD size = 0;
    const bool present = resource_bytes(probe.module, id, &size) != nullptr;
    if (probe.check(present, "bitmap %u is named by a record but is not in the module", id)) {
      HBITMAP b = LoadBitmapW(probe.module, MAKEINTRESOURCEW(id));
      probe.check(b != nullptr, "bitmap %u does not load", id);
      if (b) DeleteObject(b);
    }
  }
  // The spare copies are carried but named by no record.
  for (unsigned spare : {6150u, 6157u})
    probe.check(!named.count(spare), "bitmap %u should be named by no record", spare);
}

PROBE_GROUP(version) {
  char path[MAX_PATH] = {};
  // The version functions used below take a file path, not a module handle, so the path of the
  // loaded module is looked up first.
  if (!probe.check(GetModuleFileNameA(probe.module, path, MAX_PATH) > 0, "no module path")) return;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (!probe.check(size > 0, "GetFileVersionInfoSize found no version block (%lu)",
                   static_cast<unsigned long>(GetLastError())))
    return;
  // VerQueryValue returns pointers into this buffer and copies nothing. The buffer must outlive
  // all the queries below, and the returned pointers are not freed.
  std::vector<std::uint8_t> block(size);
  if (!probe.check(GetFileVersionInfoA(path, 0, size, block.data()) != 0,
                   "GetFileVersionInfo failed"))
    return;

  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  // The query "\\" asks for the root of the block, which is the fixed part. The length is tested
  // before any field is read.
  if (probe.check(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length) &&
                      fixed && length >= sizeof *fixed,
                  "no fixed version part")) {
    probe.check_eq("signature", static_cast<std::uint32_t>(fixed->dwSignature), 0xFEEF04BDu);
    probe.check_eq("structure version", static_cast<std::uint32_t>(fixed->dwStrucVersion), 0x00010000u);
    // Each half packs two 16-bit numbers, the higher one first. 0x00010000 with a low half of 0
    // reads as 1.0.0.0.
    probe.check_eq("file version, high word pair", static_cast<std::uint32_t>(fixed->dwFileVersionMS), 0x00010000u);
    probe.check_eq("file version, low word pair", static_cast<std::uint32_t>(fixed->dwFileVersionLS), 0u);
    probe.check_eq("product version, high word pair", static_cast<std::uint32_t>(fixed->dwProductVersionMS), 0x00010000u);
    probe.check_eq("product version, low word pair", static_cast<std::uint32_t>(fixed->dwProductVersionLS), 0u);
    probe.check_eq("flags mask", static_cast<std::uint32_t>(fixed->dwFileFlagsMask), 0x3Fu);
    probe.check_eq("flags", static_cast<std::uint32_t>(fixed->dwFileFlags), 0u);
    probe.check_eq("operating system", static_cast<std::uint32_t>(fixed->dwFileOS), 0x00010004u);
    // 2 is VFT_DLL: the block describes a library, not a program.
    probe.check_eq("file type", static_cast<std::uint32_t>(fixed->dwFileType), 2u);
    probe.check_eq("file subtype", static_cast<std::uint32_t>(fixed->dwFileSubtype), 0u);
    probe.check_eq("date, high", static_cast<std::uint32_t>(fixed->dwFileDateMS), 0u);
    probe.check_eq("date, low", static_cast<std::uint32_t>(fixed->dwFileDateLS), 0u);
  }

  WORD *translation = nullptr;
  if (probe.check(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                                 reinterpret_cast<void **>(&translation), &length) &&
                      translation,
                  "no translation")) {
    // A translation entry is two 16-bit words, language and code page. A length of 4 bytes
    // therefore means exactly one entry.
    probe.check(length == 4, "translation is %u bytes, want one pair (4)", length);
    // 1200 is the Unicode code page, 0x04B0 in hex. Language and code page written together as hex
    // digits give 040904B0, the name of the string table queried below.
    probe.check(translation[0] == 0x0409 && translation[1] == 1200,
                "translation 0x%04x/%u, want 0x0409/1200", translation[0], translation[1]);
  }

  const std::pair<const char *, const char *> strings[] = {
      {"FileDescription", "FS2000 Gauge for CFS2"},
      {"FileVersion", "1.0.0"},
      {"ProductName", "KVL Turen Gauges"},
      {"ProductVersion", "1.0.0"},
  };
  for (auto [key, want] : strings) {
    // The key is appended to the table's path, as in \StringFileInfo\040904B0\FileVersion. The
    // translation entry and this path must be changed together.
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
    char *value = nullptr;
    UINT chars = 0;
    const bool found =
        VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &chars);
    // strcmp runs only when the query succeeded and gave a pointer, so a missing string is
    // reported once, by name.
    if (probe.check(found && value, "no string %s", key))
      probe.check(std::strcmp(value, want) == 0, "%s is \"%s\", want \"%s\"", key, value, want);
  }
  // Nothing under any other language.
  char *other = nullptr;
  UINT chars = 0;
  // Here the query has to fail. 040904E4 is the same language with code page 1252 (0x04E4), so
  // only a second string table could answer it.
  probe.check(!VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\FileDescription",
                              reinterpret_cast<void **>(&other), &chars),
              "a second string table answers");
}
