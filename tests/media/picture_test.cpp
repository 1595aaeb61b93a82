/*
 * Checks the search for a cover picture, first inside an audio file and then among the images
 * beside it. The suite has ffmpeg make one small file per row of the fixtures table, with a red
 * JPEG as front cover and a blue PNG as back cover, so a picture found can be told by its type,
 * bytes and size. Further layouts, such as unsynchronised ID3 tags and pictures in ASF, are built
 * byte by byte and searched in memory. findCover also takes a CoverCache, which stands for one
 * run. The last test reads image headers alone.
 */
#include "media/picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "media/base64.h"
#include "media/image_header.h"
#include "media/picture_block.h"
#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

CoverSearch coverOf(const std::string& text)
{
    Bytes bytes = bytesOf(text);
    return embeddedCover(memoryReader(bytes), bytes.size());
}

// Most significant byte first: 300 in 4 bytes gives 00 00 01 2c. Bits that do not fit in count
// bytes are dropped, and count may be 8 at most, as a larger shift is undefined.
std::string bigEndianText(uint64_t value, size_t count)
{
    std::string text;
    for (size_t i = count; i > 0; --i) {
        text += static_cast<char>(value >> (8 * (i - 1)));
    }
    return text;
}

std::string littleEndianText(uint64_t value, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += static_cast<char>(value >> (8 * i));
    }
    return text;
}

// Four groups of 7 bits, so that no byte has its top bit set: 300 becomes 00 00 02 2c. This holds
// 28 bits, 0x0fffffff at most.
std::string syncsafeText(uint64_t value)
{
    std::string text;
    for (int shift = 21; shift >= 0; shift -= 7) {
        text += static_cast<char>(value >> shift & 0x7f);
    }
    return text;
}

// Every 0xff followed by a 0x00, as ID3 unsynchronisation writes it.
std::string unsynchronised(const std::string& bytes)
{
    std::string out;
    for (char c : bytes) {
        out += c;
        if (static_cast<uint8_t>(c) == 0xff) {
            out += '\0';
        }
    }
    return out;
}

std::string apicBody(const std::string& image, char type)
{
    // The encoding byte 0, the MIME type and its NUL make 12 bytes. The lengths are given because
    // a plain literal would end at its first NUL, here before any text.
    return std::string("\0image/jpeg\0", 12) + type + std::string("desc\0", 5) + image;
}

// A tag of one APIC frame: version 3 unsynchronised as a whole, version 4 frame by frame.
std::string unsynchronisedId3(int version, const std::string& image)
{
    std::string body = apicBody(image, 3);
    // In version 3 the frame's size is plain big endian and counts the bytes before
    // unsynchronisation, while the tag's size counts them after it. The 0x80 in the tag header
    // says that the whole tag is unsynchronised.
    if (version == 3) {
        std::string frame = "APIC" + bigEndianText(body.size(), 4) + std::string(2, '\0') + body;
        std::string tag = unsynchronised(frame);
        return std::string("ID3\3\0\x80", 6) + syncsafeText(tag.size()) + tag;
    }
    // In version 4 the frame's size is syncsafe and counts the inserted zeros too. The 0x02 in the
    // frame's flags marks this one frame, and the tag header's flags stay 0.
    std::string data = unsynchronised(body);
    std::string frame = "APIC" + syncsafeText(data.size()) + std::string("\0\x02", 2) + data;
    return std::string("ID3\4\0\0", 6) + syncsafeText(frame.size()) + frame;
}

// An ASF header object holding one Extended Content Description Object with a WM/Picture.
std::string withWmPicture(std::string asf, const std::string& image, char type)
{
    std::u16string mime = u"image/jpeg";
    std::string wideMime;
    for (char16_t c : mime) {
        wideMime += littleEndianText(c, 2);
    }
    // Picture type, image length, MIME type and an empty description, the last two each ended by a
    // 16-bit NUL, then the image. What precedes the image takes 1 + 4 + 22 + 2 = 29 bytes, and the
    // length of the whole is stored in 2 bytes below, so the image may have 65506 bytes at most.
    std::string value = std::string(1, type) + littleEndianText(image.size(), 4) + wideMime + std::string(2, '\0') +
                        std::string(2, '\0') + image;
    std::string name;
    for (char c : std::string("WM/Picture")) {
        name += littleEndianText(static_cast<uint8_t>(c), 2);
    }
    name += std::string(2, '\0');
    std::string body = littleEndianText(1, 2) + littleEndianText(name.size(), 2) + name + littleEndianText(1, 2) +
                       littleEndianText(value.size(), 2) + value;
    std::string object = std::string("\x40\xa4\xd0\xd2\x07\xe3\xd2\x11\x97\xf0\x00\xa0\xc9\x5e\xa8\x50", 16) +
                         littleEndianText(24 + body.size(), 8) + body;
    // The header object's size stands at byte 16, little endian. It has to grow by the new object,
    // or a reader would stop short of the header's real end.
    uint64_t headerSize = 0;
    for (size_t i = 0; i < 8; ++i) {
        headerSize |= uint64_t{static_cast<uint8_t>(asf[16 + i])} << (8 * i);
    }
    asf.replace(16, 8, littleEndianText(headerSize + object.size(), 8));
    asf[24] = static_cast<char>(asf[24] + 1); // One more object.
    // Byte 30 is where the header object's own fields end: 16 of identifier, 8 of size, 4 of count
    // and 2 reserved. The new object becomes the first one inside it.
    asf.insert(30, object);
    return asf;
}

std::string pictureComment(const std::string& image, uint32_t type)
{
    // Width, height and depth are left as they are, and the MIME type says JPEG even for the blue
    // PNG. The tests still expect image/png and the real size, so those have to come from the
    // image itself.
    Picture picture;
    picture.Type = type;
    picture.Mime = "image/jpeg";
    picture.Data = bytesOf(image);
    return "METADATA_BLOCK_PICTURE=" + base64Encode(pictureBlock(picture));
}

struct Fixture {
    const char* File;
    const char* Arguments; // FRONT, BACK and BOTH stand for the pictures attached.
    uint32_t Type;         // Of the picture found; 0 for none.
};

// In two-v23.mp3 and two.flac the back cover is attached first, so a result of 3 shows that a
// front cover is preferred to the first picture. back-only.mp3 shows the first one taken when
// there is no front cover.
const Fixture fixtures[] = {
    {"plain.mp3", "-c:a libmp3lame", 0},
    {"v24.mp3", "FRONT -c:a libmp3lame", 3},
    {"v23.mp3", "FRONT -c:a libmp3lame -id3v2_version 3", 3},
    {"two-v23.mp3", "BOTH -c:a libmp3lame -id3v2_version 3", 3},
    {"back-only.mp3", "BACK -c:a libmp3lame", 4},
    {"plain.flac", "-c:a flac", 0},
    {"front.flac", "FRONT -c:a flac", 3},
    {"two.flac", "BOTH -c:a flac", 3},
    {"plain.m4a", "-c:a aac", 0},
    {"front.m4a", "FRONT -c:a aac", 3},
    {"plain.ogg", "-c:a libvorbis", 0},
    {"vorbis.ogg", "-c:a libvorbis -metadata TITLE=x -metadata COMMENT4 -metadata COMMENT3", 3},
    {"opus.ogg", "-c:a libopus -metadata COMMENT4", 4},
    {"flac.ogg", "-c:a flac -f ogg -metadata COMMENT3", 3},
    {"plain.wma", "-c:a wmav2", 0},
};

class Pictures : public testing::Test {
protected:
    static inline std::unique_ptr<TempDir> dir;
    // Made anew with the fixture object for each test, unlike the static members, so nothing
    // cached passes from one test to the next.
    CoverCache covers;
    static inline bool made = false;

    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        std::string quiet = "ffmpeg -nostdin -v error -y ";
        made = std::system((quiet + "-f lavfi -i color=red:s=64x48 -frames:v 1 " + dir->at("red.jpg")).c_str()) == 0 &&
               std::system((quiet + "-f lavfi -i color=blue:s=32x16 -frames:v 1 " + dir->at("blue.png")).c_str()) == 0;
        std::string front = "-i " + dir->at("red.jpg");
        std::string back = "-i " + dir->at("blue.png");
        std::string attached = " -c:v copy -disposition:v attached_pic ";
        std::string typed = "-metadata:s:v:0 comment='Cover (back)' -metadata:s:v:1 comment='Cover (front)' ";
        // The tone is put in front of these arguments and is therefore input 0, with the pictures
        // as inputs 1 and 2. BOTH names the back cover first, which is why typed calls video
        // stream 0 the back.
        std::map<std::string, std::string> words = {
            {"FRONT", front + " -map 0 -map 1" + attached + "-metadata:s:v:0 comment='Cover (front)'"},
            {"BACK", back + " -map 0 -map 1" + attached + "-metadata:s:v:0 comment='Cover (back)'"},
            {"BOTH", back + " " + front + " -map 0 -map 1 -map 2" + attached + typed},
        };
        if (made) {
            words["COMMENT3"] = "'" + pictureComment(readFile(dir->at("red.jpg")), 3) + "'";
            words["COMMENT4"] = "'" + pictureComment(readFile(dir->at("blue.png")), 4) + "'";
        }
        for (const Fixture& fixture : fixtures) {
            std::string arguments = fixture.Arguments;
            for (const auto& [word, replacement] : words) {
                for (size_t at = arguments.find(word); at != std::string::npos; at = arguments.find(word)) {
                    arguments.replace(at, word.size(), replacement);
                }
            }
            std::string tone = "-f lavfi -i sine=duration=0.5 ";
            made = made && std::system((quiet + tone + arguments + " " + dir->at(fixture.File)).c_str()) == 0;
        }
    }

    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override { fixtureMade(made, "the audio files"); }

    static std::string file(const char* name) { return readFile(dir->at(name)); }
};

TEST_F(Pictures, FindsTheFrontCoverElseTheFirstPictureInEachContainer)
{
    std::string front = file("red.jpg");
    std::string back = file("blue.png");
    for (const Fixture& fixture : fixtures) {
        // The folder searched also contains red.jpg and blue.png. Neither name may count as a
        // cover, or the rows of type 0 would find one.
        CoverSearch search = findCover(dir->at(fixture.File), covers);
        EXPECT_EQ(search.LeftOut, "") << fixture.File;
        if (fixture.Type == 0) {
            EXPECT_EQ(search.Found, nullptr) << fixture.File;
            continue;
        }
        ASSERT_NE(search.Found, nullptr) << fixture.File;
        const Picture& found = *search.Found;
        EXPECT_EQ(found.Type, fixture.Type) << fixture.File;
        bool isFront = fixture.Type == 3;
        EXPECT_EQ(found.Data, bytesOf(isFront ? front : back)) << fixture.File;
        EXPECT_EQ(found.Mime, isFront ? "image/jpeg" : "image/png") << fixture.File;
        EXPECT_EQ(found.Width, isFront ? 64u : 32u) << fixture.File;
        EXPECT_EQ(found.Height, isFront ? 48u : 16u) << fixture.File;
        EXPECT_EQ(found.Depth, 24u) << fixture.File;
    }
}

TEST_F(Pictures, ReadsUnsynchronisedId3AndAsfPictures)
{
    std::string front = file("red.jpg");
    ASSERT_NE(front.find('\xff'), std::string::npos); // So unsynchronisation changes something.
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    const Case cases[] = {
        {"ID3v2.3 unsynchronised as a whole", unsynchronisedId3(3, front) + file("plain.mp3")},
        {"ID3v2.4 unsynchronised frame by frame", unsynchronisedId3(4, front) + file("plain.mp3")},
        {"WM/Picture", withWmPicture(file("plain.wma"), front, 3)},
        {"ID3 in front of FLAC", unsynchronisedId3(4, front) + file("plain.flac")},
    };
    for (const Case& c : cases) {
        CoverSearch search = coverOf(c.Bytes);
        ASSERT_NE(search.Found, nullptr) << c.Name;
        EXPECT_EQ(search.Found->Data, bytesOf(front)) << c.Name;
        EXPECT_EQ(search.Found->Width, 64u) << c.Name;
    }
}

// The sizes inside picture blocks and frames patched to lie.
TEST_F(Pictures, BrokenPictureBlocksGiveNoPicture)
{
    std::string front = file("red.jpg");
    // Overwrites as many bytes as value has, so the length stays the same. A negative offset works
    // because unsigned addition wraps: from a match at 100, -4 gives 96.
    auto patched = [](std::string bytes, std::string_view near, ptrdiff_t offset, const std::string& value) {
        size_t at = bytes.find(near);
        EXPECT_NE(at, std::string::npos) << near;
        bytes.replace(at + static_cast<size_t>(offset), value.size(), value);
        return bytes;
    };
    std::string flac = file("front.flac");
    // The data length is the last field before the image.
    ptrdiff_t dataLength = static_cast<ptrdiff_t>(flac.find(front.substr(0, 16))) - 4;
    auto flacWithDataLength = [&](uint64_t length) {
        std::string bytes = flac;
        bytes.replace(static_cast<size_t>(dataLength), 4, bigEndianText(length, 4));
        return bytes;
    };
    std::string mp3 = file("v23.mp3");
    std::string mp4 = file("front.m4a");
    std::string wma = withWmPicture(file("plain.wma"), front, 3);
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    // Each offset leads from a marker to a length field. In mp3, 4 past APIC is the frame size and
    // 6 past ID3 the tag size. In m4a, the covr box's size is 4 before its name and the data box's
    // size 4 after the name's start. In wma, 27 is 22 bytes of name, 2 of value type, 2 of value
    // length and 1 of picture type, while 26 is 24 of object header and 2 of count.
    const Case cases[] = {
        {"flac picture data beyond its block", flacWithDataLength(front.size() + 1)},
        {"flac picture data of 2^32 - 1 bytes", flacWithDataLength(0xffffffff)},
        {"flac picture of no data", flacWithDataLength(0)},
        {"flac cut inside the picture", flac.substr(0, static_cast<size_t>(dataLength) + 100)},
        {"mp3 APIC frame beyond the tag", patched(mp3, "APIC", 4, bigEndianText(0x7ffffff0, 4))},
        {"mp3 APIC frame of no bytes", patched(mp3, "APIC", 4, bigEndianText(0, 4))},
        {"mp3 tag beyond the file", patched(mp3, "ID3", 6, syncsafeText(0x0fffffff))},
        {"m4a covr beyond moov", patched(mp4, "covr", -4, bigEndianText(0xffffffff, 4))},
        {"m4a data box of no bytes", patched(mp4, "covr", 4, bigEndianText(8, 4))},
        {"wma picture longer than its value", patched(wma, {"W\0M\0/\0P", 7}, 27, littleEndianText(0xffffffff, 4))},
        {"wma name beyond the object", patched(wma, "\x40\xa4\xd0\xd2", 26, littleEndianText(0xffff, 2))},
    };
    for (const Case& c : cases) {
        CoverSearch search = coverOf(c.Bytes);
        EXPECT_EQ(search.Found, nullptr) << c.Name;
    }
}

TEST_F(Pictures, LeavesOutLargeOrUnknownPictures)
{
    std::string notAnImage(3000, 'x');
    CoverSearch search = coverOf(unsynchronisedId3(4, notAnImage) + file("plain.mp3"));
    EXPECT_EQ(search.Found, nullptr);
    EXPECT_EQ(search.LeftOut, "the embedded picture is neither JPEG nor PNG");

    TempDir beside;
    beside.file("a.flac", file("plain.flac"));
    beside.file("cover.png", "");
    // Grows the empty file to 17 MiB without writing any data. It reads as zeros, so the message
    // shows that the size is judged before the content.
    ASSERT_EQ(truncate(beside.at("cover.png").c_str(), 17 * 1024 * 1024), 0);
    EXPECT_EQ(findCover(beside.at("a.flac"), covers).LeftOut, "cover.png is over 16 MiB");
}

TEST_F(Pictures, TakesAnImageBesideTheInputByName)
{
    struct Case {
        std::vector<const char*> Images;
        const char* Chosen; // Empty for none.
    };
    // cover goes before folder, folder before front, and .jpg before .png, whatever the case of
    // the letters or the order of creation. A .gif, another name or a further extension is passed
    // over.
    const Case cases[] = {
        {{"Folder.JPG"}, "Folder.JPG"},
        {{"front.png", "folder.jpeg", "COVER.Png"}, "COVER.Png"},
        {{"front.png", "folder.jpeg"}, "folder.jpeg"},
        {{"cover.png", "cover.jpg"}, "cover.jpg"},
        {{"front.PNG"}, "front.PNG"},
        {{"cover.gif", "album.jpg", "cover.jpg.bak"}, ""},
    };
    std::string front = file("red.jpg");
    for (const Case& c : cases) {
        TempDir beside;
        beside.file("a.flac", file("plain.flac"));
        for (const char* image : c.Images) {
            // Names ending in .png get JPEG bytes as well and are still expected to be found, so
            // the extension picks the file but does not settle its format.
            beside.file(image, front + image); // Told apart by what follows the image.
        }
        CoverSearch search = findCover(beside.at("a.flac"), covers);
        if (*c.Chosen == '\0') {
            EXPECT_EQ(search.Found, nullptr) << c.Images[0];
            continue;
        }
        ASSERT_NE(search.Found, nullptr) << c.Chosen;
        EXPECT_EQ(search.Found->Data, bytesOf(front + c.Chosen));
        EXPECT_EQ(search.Found->Type, 3u);
    }
    // The input's own picture comes first.
    TempDir beside;
    beside.file("a.ogg", file("opus.ogg"));
    beside.file("cover.jpg", front);
    ASSERT_NE(findCover(beside.at("a.ogg"), covers).Found, nullptr);
    EXPECT_EQ(findCover(beside.at("a.ogg"), covers).Found->Type, 4u);
}

// An earlier look at the header stands for it: a file whose start holds no picture is not read for one.
TEST_F(Pictures, ReadsTheInputForItsOwnPictureOnlyWhereItsStartMayHoldOne)
{
    TempDir beside;
    beside.file("a.ogg", file("opus.ogg")); // Its own picture is a back cover, the one beside a front cover.
    beside.file("cover.jpg", file("red.jpg"));
    // The file is Ogg whatever the row says, so type 4 means that its own picture was read, and 3
    // that the search passed it by for cover.jpg.
    const std::pair<Container, unsigned> cases[] = {
        {Container::Unknown, 4}, {Container::Ogg, 4},  {Container::Id3, 4},
        {Container::Wav, 3},     {Container::Mpeg, 3}, {Container::Adts, 3},
    };
    for (auto [found, type] : cases) {
        CoverCache cache;
        CoverSearch search = findCover(beside.at("a.ogg"), cache, found);
        ASSERT_NE(search.Found, nullptr) << static_cast<int>(found);
        EXPECT_EQ(search.Found->Type, type) << static_cast<int>(found);
    }
}

// An album's files share its folder's image while one of them holds it; a changed image is read anew.
TEST_F(Pictures, SharesAFoldersImageAmongItsFiles)
{
    std::string front = file("red.jpg");
    TempDir album;
    album.file("a.flac", file("plain.flac"));
    album.file("b.flac", file("plain.flac"));
    album.file("folder.jpg", front);
    CoverSearch first = findCover(album.at("a.flac"), covers);
    ASSERT_NE(first.Found, nullptr);
    // Pointers are compared, not contents: both files get one Picture object, which first keeps in
    // use between the lookups.
    EXPECT_EQ(findCover(album.at("b.flac"), covers).Found, first.Found);
    // The text added after the image changes the file's length as well as its bytes and leaves the
    // JPEG header readable. The object that first holds must keep the old bytes.
    album.file("folder.jpg", front + "changed");
    CoverSearch changed = findCover(album.at("b.flac"), covers);
    ASSERT_NE(changed.Found, nullptr);
    EXPECT_NE(changed.Found, first.Found);
    EXPECT_EQ(changed.Found->Data, bytesOf(front + "changed"));
    EXPECT_EQ(first.Found->Data, bytesOf(front));
}

// What one run listed is its own: a run started later in the same process sees an image put
// beside the files since.
TEST_F(Pictures, ALaterRunSeesAnImageAddedSince)
{
    TempDir album;
    album.file("a.flac", file("plain.flac"));
    EXPECT_EQ(findCover(album.at("a.flac"), covers).Found, nullptr);
    album.file("cover.jpg", file("red.jpg"));
    CoverCache later;
    CoverSearch search = findCover(album.at("a.flac"), later);
    ASSERT_NE(search.Found, nullptr);
    EXPECT_EQ(search.Found->Data, bytesOf(file("red.jpg")));
}

} // namespace

TEST(ImageHeader, ReadsSizeDepthAndPaletteOfEachKind)
{
    TempDir dir;
    struct Case {
        const char* File;
        const char* Pixels;
        ImageHeader Expected;
    };
    // Depth is the bits of a whole pixel: 3 x 8 = 24 for colour, 4 x 8 = 32 with alpha, 16 for one
    // 16-bit grey. With a palette it is the 24 bits of a palette entry, and the last number counts
    // the entries, 256.
    const Case cases[] = {
        {"rgb.jpg", "yuvj420p", {"image/jpeg", 20, 10, 24, 0}},
        {"rgb.png", "rgb24", {"image/png", 20, 10, 24, 0}},
        {"rgba.png", "rgba", {"image/png", 20, 10, 32, 0}},
        {"grey16.png", "gray16be", {"image/png", 20, 10, 16, 0}},
        {"palette.png", "pal8", {"image/png", 20, 10, 24, 256}},
    };
    for (const Case& c : cases) {
        std::string command = std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=20x10 -frames:v 1 ") +
                              "-pix_fmt " + c.Pixels + " " + dir.at(c.File);
        if (!fixtureMade(std::system(command.c_str()) == 0, c.File)) {
            return;
        }
        std::optional<ImageHeader> header = imageHeader(bytesOf(readFile(dir.at(c.File))));
        ASSERT_TRUE(header.has_value()) << c.File;
        EXPECT_EQ(header->Mime, c.Expected.Mime) << c.File;
        EXPECT_EQ(header->Width, c.Expected.Width) << c.File;
        EXPECT_EQ(header->Height, c.Expected.Height) << c.File;
        EXPECT_EQ(header->Depth, c.Expected.Depth) << c.File;
        EXPECT_EQ(header->Colours, c.Expected.Colours) << c.File;
        // In a PNG, 8 bytes of signature and 8 of chunk length and type come before the width, so
        // 20 bytes end just before the height.
        std::string cut = readFile(dir.at(c.File)).substr(0, 20);
        EXPECT_EQ(imageHeader(bytesOf(cut)), std::nullopt) << c.File << " cut short";
    }
}
