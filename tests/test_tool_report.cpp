// jotwick report, read as the HTML it writes: what a browser check cannot
// cheaply build (a file over the inline limit) and the command's failures.
#include "helpers.h"

#include <gtest/gtest.h>

#ifdef JOTWICK_TOOL

#include "tool_runner.h"

#include <string>
#include <vector>

namespace {

using jotwick::testing::Outcome;
using jotwick::testing::ReadFile;
using jotwick::testing::WriteFile;

class ToolReport : public jotwick::testing::ToolRunner {};

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Images of more than 32 MB are listed with a download link but not inlined.
TEST_F(ToolReport, LargeImagesAreListedNotShown) {
    const std::string png = "\x89PNG\r\n\x1A\n";
    WriteFile(Path("small.png"), png + std::string(1000, 'x'));
    WriteFile(Path("large.png"), png + std::string((32u << 20) + 1 - png.size(), 'x'));
    WriteFile(Path("limit.png"), png + std::string((32u << 20) - png.size(), 'x'));
    const std::string log = Path("log.xml");
    for (const char* name : {"small", "large", "limit"})
        Ok({"--quiet", "put", log, name, Path(std::string(name) + ".png")});
    const std::string html = Ok({"report", log});
    EXPECT_EQ(Count(html, "<img "), 2u);
    EXPECT_EQ(Count(html, "download=\""), 3u);
    EXPECT_EQ(Count(html, "not shown: larger than 33,554,432 bytes"), 1u);
    const std::size_t large = html.find("data-name=\"large\"");
    ASSERT_NE(large, std::string::npos);
    const std::size_t end = html.find("</div>", large);
    EXPECT_EQ(html.substr(large, end - large).find("<img"), std::string::npos);
    EXPECT_NE(html.find("33,554,433 bytes, PNG image"), std::string::npos);
}

// What sniffing must not take for an image or text.
TEST_F(ToolReport, TypesComeFromTheBytesNotTheName) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string type;
        std::string download;
    };
    const std::vector<Case> cases = {
        {"fake.png", "not a picture", "plain text", "fake.png.txt"},
        {"page.svg", "<?xml version=\"1.0\"?><!-- x --><svg xmlns=\"http://www.w3.org/2000/svg\"/>",
         "SVG image", "page.svg"},
        {"html", "<html><svg></svg></html>", "plain text", "html.txt"},
        {"BM", "BM", "plain text", "BM.txt"},
        {"cut", "caf\xC3", "binary data", "cut.bin"},
        {"control", std::string("a\x01z"), "binary data", "control.bin"},
        {"scan.JPG", "\xFF\xD8\xFF\xE0", "JPEG image", "scan.JPG"},
        {"scan.jpeg", "\xFF\xD8\xFF\xE0", "JPEG image", "scan.jpeg"},
        {"riff", std::string("RIFF\x04\x00\x00\x00WAVE", 12), "binary data", "riff.bin"},
    };
    const std::string log = Path("log.xml");
    for (const Case& c : cases) {
        WriteFile(Path("file"), c.bytes);
        Ok({"put", log, c.name, Path("file")});
    }
    const std::string html = Ok({"report", log});
    for (const Case& c : cases) {
        const std::size_t at = html.find("data-name=\"" + c.name + "\"");
        ASSERT_NE(at, std::string::npos) << c.name;
        const std::string entry = html.substr(at, html.find("</div>", at) - at);
        EXPECT_NE(entry.find(", " + c.type + "</span>"), std::string::npos) << entry;
        EXPECT_NE(entry.find("download=\"" + c.download + "\""), std::string::npos) << entry;
    }
    // A text excerpt is cut on a whole character.
    WriteFile(Path("long.txt"), std::string(2047, 'a') + "\xE2\x82\xAC" + "tail");
    Ok({"put", log, "long", Path("long.txt")});
    const std::string again = Ok({"report", log});
    EXPECT_NE(again.find(std::string(2047, 'a') + "\n\xE2\x80\xA6</pre>"), std::string::npos);
}

// The page grows with the log, whatever its shape: no element repeats the
// names of those that hold it, however deep or wide the log.
TEST_F(ToolReport, PageStaysInProportionToTheLog) {
    const auto repeat = [](const std::string& piece, int times) {
        std::string all;
        for (int i = 0; i < times; ++i)
            all += piece;
        return all;
    };
    struct Shape {
        std::string name;
        std::string section; // what TEXT_SECTION holds
    };
    const std::vector<Shape> shapes = {
        {"a deep chain", repeat("<a>", 4000) + "bottom" + repeat("</a>", 4000)},
        {"an entry at every level", repeat("<a><x>t</x>", 3000) + repeat("</a>", 3000)},
        {"many entries under a long name", "<" + std::string(2000, 'n') + ">" +
                                               repeat("<e>t</e>", 20000) + "</" +
                                               std::string(2000, 'n') + ">"},
        {"empty entries", repeat("<e/>", 20000)},
        {"a text of apostrophes", "<q>" + std::string(50000, '\'') + "</q>"},
    };
    const auto check = [this](const std::string& what, const std::string& log) {
        const std::string page = Path("page.html");
        Ok({"report", log, "-o", page});
        const std::size_t logSize = ReadFile(log).size();
        const std::size_t pageSize = ReadFile(page).size();
        // Besides the page's fixed head and style, at most a few dozen bytes
        // for each byte of the log (an empty entry, "<e/>", is a line of markup).
        EXPECT_LE(pageSize, 32 * logSize + 4096)
            << what << ": a log of " << logSize << " bytes gives a page of " << pageSize;
    };
    for (const Shape& shape : shapes) {
        const std::string log = Path("shape.xml");
        WriteFile(log, "<?xml version='1.0'?><ROOT><TEXT_SECTION>" + shape.section +
                           "</TEXT_SECTION></ROOT>");
        check(shape.name, log);
    }
    // A deep tag needs nothing but set.
    const std::string log = Path("set.xml");
    Ok({"set", log, repeat("a/", 4000) + "leaf", "x"});
    check("a deep tag", log);
    // A picture: its bytes twice in base64 (the download and the picture).
    WriteFile(Path("picture.png"), "\x89PNG\r\n\x1A\n" + std::string(100000, 'p'));
    Ok({"put", log, "picture", Path("picture.png")});
    check("a picture", log);
}

TEST_F(ToolReport, FailuresLeaveTheOutputAsItWas) {
    WriteFile(Path("out.html"), "previous");
    WriteFile(Path("broken.xml"), "<ROOT><TEXT_SECTION>");
    EXPECT_EQ(Run({"report", Path("broken.xml"), "-o", Path("out.html")}).status, 1);
    WriteFile(Path("other.xml"), "<?xml version=\"1.0\"?><OTHER/>");
    const Outcome noRoot = Run({"report", Path("other.xml"), "-o", Path("out.html")});
    EXPECT_EQ(noRoot.status, 1);
    EXPECT_NE(noRoot.err.find("no ROOT"), std::string::npos);
    // A missing log is no log to report.
    const Outcome missing = Run({"report", Path("missing.xml"), "-o", Path("out.html")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "File does not exist: " + Path("missing.xml") + "\n");
    EXPECT_EQ(ReadFile(Path("out.html")), "previous");
    // An empty log is reported as such.
    WriteFile(Path("empty.xml"), "<?xml version='1.0'?><ROOT/>");
    const std::string empty = Ok({"report", Path("empty.xml")});
    EXPECT_NE(empty.find("0 entries"), std::string::npos);
    EXPECT_NE(empty.find("Content-Security-Policy"), std::string::npos);
}

} // namespace

#else

TEST(ToolReport, NeedsTheTool) { GTEST_SKIP() << "the jotwick tool is not built here"; }

#endif
