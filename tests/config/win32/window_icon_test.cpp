// The executable's resources and the default window icon under Wine: the icon group 32512, the
// version record, the manifest, and the icon read back through LoadImageW and GetIconInfo, checked
// against Windows' own PNG decoder (WIC) on the same resource image.
#include <wincodec.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "config/window_icon.hpp"

namespace kelmor::config {
namespace {

#pragma pack(push, 2)
// Mirrors one stored icon group entry; 2-byte packing keeps its 14-byte layout, so memcpy reads
// the records directly.
struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
// The 6-byte group header; count says how many entries follow right after it.
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

// Finds the resource in this executable under US English and returns a view of its loaded bytes;
// an absent resource gives an empty view.
std::string_view resource(LPCWSTR name, LPCWSTR type) {
    HRSRC found =
        FindResourceExW(nullptr, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (found == nullptr)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

// Reads the group's header, then count entries after it; a group shorter than the header gives no
// entries.
std::vector<GroupIconEntry> icon_group() {
    const auto bytes = resource(MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
    if (bytes.size() < sizeof(GroupIconHeader))
        return {};
    GroupIconHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    std::vector<GroupIconEntry> entries(header.count);
    std::memcpy(entries.data(), bytes.data() + sizeof header,
                header.count * sizeof(GroupIconEntry));
    return entries;
}

// The resource image as RGBA, decoded by WIC.
std::vector<std::uint8_t> decode_with_wic(std::string_view png, UINT& width, UINT& height) {
    std::vector<std::uint8_t> rgba;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapSource* converted = nullptr;
    // Each step runs only if the one before succeeded; the converter yields rows of width times 4
    // bytes in RGBA order, and any failure, CopyPixels included, leaves the result empty. The
    // caller must have initialised COM.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(
            reinterpret_cast<BYTE*>(const_cast<char*>(png.data())), DWORD(png.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnLoad,
                                                   &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) &&
        SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame, &converted)) &&
        SUCCEEDED(converted->GetSize(&width, &height))) {
        rgba.resize(std::size_t(width) * height * 4);
        if (FAILED(converted->CopyPixels(nullptr, width * 4, UINT(rgba.size()), rgba.data()))) {
            rgba.clear();
        }
    }
    // Releases whatever was created, last-made first, skipping pointers the chain never reached.
    for (IUnknown* object : std::array<IUnknown*, 5>{converted, frame, decoder, stream, factory}) {
        if (object != nullptr)
            object->Release();
    }
    return rgba;
}

// An entry width of 0 stands for 256; every image must be a 32-bit PNG, and the sides must appear
// in exactly this ascending order.
TEST(Resources, IconGroupHoldsTheSevenImagesAt32BitsPerPixel) {
    const auto entries = icon_group();
    std::vector<int> sides;
    for (const auto& entry : entries) {
        sides.push_back(entry.width == 0 ? 256 : entry.width);
        EXPECT_EQ(entry.bit_count, 32);
        const auto image = resource(MAKEINTRESOURCEW(entry.id), RT_ICON);
        EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n")) << "image " << entry.id;
    }
    EXPECT_EQ(sides, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(Resources, VersionRecord) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0000);
    EXPECT_EQ(translation[1], 0x04b0);

    for (auto [name, expected] : std::array<std::pair<const wchar_t*, const wchar_t*>, 5>{
             {{L"CompanyName", L"kelmor"},
              {L"FileDescription", L"KELMOR"},
              {L"FileVersion", L"0.1.1"},
              {L"ProductName", L"KELMOR"},
              {L"ProductVersion", L"0.1.1"}}}) {
        wchar_t* value = nullptr;
        // The string table is looked up under the language 0000 and code page 04b0 read from the
        // translation entry checked above.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
        ASSERT_TRUE(
            VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_EQ(std::wstring(value), expected);
    }
}

TEST(Resources, ManifestDeclaresOnlyTheCommonControlsDependency) {
    const std::string manifest(resource(MAKEINTRESOURCEW(1), RT_MANIFEST));
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos);
    // None of these names may appear anywhere in the manifest, so the Common-Controls dependency
    // is all it declares.
    for (const char* absent :
         {"requestedExecutionLevel", "dpiAware", "trustInfo", "application", "compatibility"}) {
        EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
    }
}

// Requested sizes of zero or below load 32 pixels; the default icon takes the system icon width,
// or 32 when that metric is not positive.
TEST(WindowIcon, AMetricOfZeroOrLessLoadsThirtyTwoPixels) {
    for (int metric : {0, -1, -32}) {
        const auto icon = load_window_icon(metric, metric);
        ASSERT_TRUE(icon.has_value()) << metric;
        EXPECT_EQ(icon->width, 32u);
        EXPECT_EQ(icon->height, 32u);
    }
    const auto standard = load_default_window_icon();
    ASSERT_TRUE(standard.has_value());
    EXPECT_EQ(standard->width,
              UINT(GetSystemMetrics(SM_CXICON) > 0 ? GetSystemMetrics(SM_CXICON) : 32));
}

TEST(WindowIcon, PixelsAreTheResourceImageInRgbaOrder) {
    // WIC objects are created through COM, so COM is started before the loop and shut down after
    // it.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    for (const auto& entry : icon_group()) {
        const int side = entry.width == 0 ? 256 : entry.width;
        SCOPED_TRACE(side);
        UINT width = 0, height = 0;
        const auto expected =
            decode_with_wic(resource(MAKEINTRESOURCEW(entry.id), RT_ICON), width, height);
        ASSERT_FALSE(expected.empty());
        // Asking for each group side must return that image at the size WIC decoded and with the
        // same pixels.
        const auto icon = load_window_icon(side, side);
        ASSERT_TRUE(icon.has_value());
        ASSERT_EQ(icon->width, width);
        ASSERT_EQ(icon->height, height);
        ASSERT_EQ(icon->rgba.size(), expected.size());
        // Fully transparent pixels may carry any colour; compare the rest exactly.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); i += 4) {
            if (expected[i + 3] == 0 && icon->rgba[i + 3] == 0)
                continue;
            differing += std::memcmp(&expected[i], &icon->rgba[i], 4) != 0;
        }
        EXPECT_EQ(differing, 0u);
    }
    CoUninitialize();
}

}  // namespace
}  // namespace kelmor::config
