// The resources compiled into larkspan.exe, read back from the built program (LARKSPAN_TEST_PROGRAM).
#include "host/win32/resources/resource.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Opens the program as a data file: its resources can be read, but none of its code runs and its
// imports are not resolved.
class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroed, because an unset variable writes nothing here; the path then stays empty and the
    // assertion below reports it.
    wchar_t path[MAX_PATH] = {};
    GetEnvironmentVariableW(L"LARKSPAN_TEST_PROGRAM", path, MAX_PATH);
    program_ = path;
    ASSERT_FALSE(program_.empty()) << "LARKSPAN_TEST_PROGRAM names no program";
    module_ =
        LoadLibraryExW(program_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no module to free.
    if (module_ != nullptr)
      FreeLibrary(module_);
  }

  // Copies the resource's bytes out. A missing resource gives an empty string, which the size
  // checks and searches in the tests turn into a failure. The locked memory belongs to the module
  // and needs no release of its own.
  std::string Resource(const wchar_t* name, const wchar_t* type) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr)
      return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return std::string(data, SizeofResource(module_, found));
  }

  std::wstring program_;
  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
// One directory entry of an icon group, 14 bytes long. Without the 2-byte packing the compiler
// would pad it to 16 for the DWORD, and the second and later entries would be read from the wrong
// place.
struct IconGroupEntry {
  BYTE width;
  BYTE height;
  BYTE colors;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, IconGroupHasSevenSizesAt32Bits) {
  const std::string group = Resource(MAKEINTRESOURCEW(IDI_APP_ICON), RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u);
  // The group starts with three WORDs, the last of which, at offset 4, is the count. Seven images
  // make 6 + 7 * 14 = 104 bytes.
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const auto* entry =
        reinterpret_cast<const IconGroupEntry*>(group.data() + 6 + i * sizeof(IconGroupEntry));
    // The width is a single byte, so 256 does not fit and is stored as 0.
    const int size = entry->width == 0 ? 256 : entry->width;
    sizes.push_back(size);
    EXPECT_EQ(entry->bitCount, 32) << size;
    // The image itself: a 32-bit bitmap of that size (height doubled for the mask).
    const std::string image = Resource(MAKEINTRESOURCEW(entry->id), RT_ICON);
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER)) << size;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
    EXPECT_EQ(header->biWidth, size);
    EXPECT_EQ(header->biHeight, 2 * size);
    EXPECT_EQ(header->biBitCount, 32);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST_F(ProgramResources, ManifestRunsAsInvokerPerMonitorDpiAwareOnWindows10) {
  // An executable's own manifest has resource ID 1.
  const std::string manifest = Resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
  EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(R"(uiAccess="false")"), std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos);
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

TEST_F(ProgramResources, VersionBlockIs1_0_13_13WithItsStrings) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(program_.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(program_.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word holds the first number of each pair and MAKELONG takes the low word first:
  // MAKELONG(0, 1) is 1.0 and MAKELONG(13, 13) is 13.13.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(13, 13));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(13, 13));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // For this query the length counts bytes: one language and code page pair is two WORDs, so 4.
  ASSERT_GE(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  // 1252 is 0x04E4; with the language 0x0409 it forms the key 040904e4 under which the strings are
  // looked up below.
  EXPECT_EQ(translation[1], 1252);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"FileVersion", L"1.0.13+13"},         {L"ProductVersion", L"1.0.13+13"},
      {L"CompanyName", L"Brightholm"},        {L"FileDescription", L"Larkspan"},
      {L"ProductName", L"Larkspan"},          {L"InternalName", L"larkspan"},
      {L"OriginalFilename", L"larkspan.exe"},
  };
  for (const auto& [name, expected] : strings) {
    wchar_t* value = nullptr;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        << name;
    EXPECT_EQ(std::wstring(value), expected) << name;
  }
}

}  // namespace
