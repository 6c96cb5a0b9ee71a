// jotwick export and import: the JSON form of a log, both ways, read by jq too.
#include "helpers.h"

#include <gtest/gtest.h>

#ifdef JOTWICK_TOOL

#include "tool_runner.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using jotwick::testing::Outcome;
using jotwick::testing::ReadFile;
using jotwick::testing::WriteFile;

// A log as a person may have edited it: repeated names, white space that
// matters, mixed content, a comment, CDATA, an instruction, stray text between
// the sections, a deep path, binary values of every byte and one whose data
// type goes by another prefix.
const char* const kHandEdited =
    "<?xml version=\"1.0\"?>\n"
    "<ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
    "<TEXT_SECTION>"
    "<note>  two spaces, a tab\t, CRLF&#13;\n and \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</note>"
    "<note>again</note><note.1/>"
    "<scan kind=\"paper\" id='7'>own text<front>&lt;script&gt;alert(1)&lt;/script&gt; &amp; "
    "\"quotes\"</front>"
    "<!-- kept by hand --><![CDATA[raw <b>]]><front>second</front></scan>"
    "<a><b><c><d>deep</d></c></b></a><r\xC3\xA9sum\xC3\xA9>CV</r\xC3\xA9sum\xC3\xA9>"
    "</TEXT_SECTION>\n  stray text\n"
    "<BINARY_SECTION><all dt:dt=\"bin.base64\">%ALL%</all>"
    "<empty.png dt:dt=\"bin.base64\" source=\"scanner\">iVBORw0KGgo=</empty.png>"
    "<all dt:dt=\"bin.base64\">AA==</all>"
    "<t.bin xmlns:t=\"urn:schemas-microsoft-com:datatypes\" t:dt=\"bin.base64\">YWJj</t.bin>"
    "</BINARY_SECTION>"
    "<?jotwick keep this?>"
    "</ROOT>";

// Every byte value once, from 255 down to 0. The falling order makes the start easy to know again:
// the first sixteen bytes are ff, fe and so on to f0, which JqReadsTheExport expects from its
// dump.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(255 - i);
    return bytes;
}

// Each test drives the tool through the helpers of ToolRunner and keeps its files under Path(). Ok
// serves where a command must succeed and its output matters; Run serves where the status or
// standard error is looked at.
class ToolJson : public jotwick::testing::ToolRunner {
protected:
    // The hand-edited fixture, written as `name`.
    std::string HandEdited(const std::string& name) {
        // AllBytes gives 256 bytes, so zero bytes and bytes above 127 are both in the value.
        WriteFile(Path("all.bin"), AllBytes());
        // Store the bytes through the tool, then copy their base64 text into the fixture.
        Ok({"put", Path("bytes.xml"), "all", Path("all.bin")});
        const std::string saved = ReadFile(Path("bytes.xml"));
        // The inner find reaches the start tag "<all", the outer one the '>' that ends it, so
        // attributes in between are passed over. One more is the first character of the base64
        // text.
        const std::size_t start = saved.find('>', saved.find("<all")) + 1;
        std::string xml = kHandEdited;
        // 5 is the length of "%ALL%". The text copied runs from start up to the first "</all>", so
        // the fixture holds exactly what the tool itself wrote for these bytes.
        xml.replace(xml.find("%ALL%"), 5, saved.substr(start, saved.find("</all>") - start));
        WriteFile(Path(name), xml);
        return Path(name);
    }

#ifndef _WIN32
    // Runs a shell command line in the scratch directory; answers its standard output.
    std::string Shell(const std::string& line, int& status) const {
        // Each call overwrites this one file, so a result has to be taken from the return value
        // before the next call.
        const std::string out = Path(".shell.out");
        // The line is put in as it stands, so it may hold quotes and pipes of its own, while the
        // directory and the output path are in single quotes and must not contain one. In a
        // pipeline the redirection belongs to the last command, whose output is the one wanted.
        const int raw =
            std::system(("cd '" + m_dir.string() + "' && " + line + " >'" + out + "'").c_str());
        // std::system answers a wait status, not an exit code, so it has to be unpacked. A shell
        // that did not exit normally gives -1, which no exit code can equal. For a pipeline the
        // code is that of its last command.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return ReadFile(out);
    }
#endif
};

// Export then import gives a log that every reading command sees as the
// original, and the same file as saving the original would.
TEST_F(ToolJson, ExportThenImportKeepsEverything) {
    // Later steps change this file with set, so whatever is compared with the hand-edited text has
    // to run before them.
    const std::string log = HandEdited("log.xml");
    // Kept in memory as well as in log.json: the last check compares a second export with it.
    const std::string json = Ok({"export", log});
    WriteFile(Path("log.json"), json);
    EXPECT_EQ(Ok({"import", Path("log.json"), Path("copy.xml")}), "");

    EXPECT_EQ(Ok({"show", Path("copy.xml")}), Ok({"show", log}));
    // The first round lists the tags of the text section, the second those of the binary section.
    for (const bool binary : {false, true}) {
        std::vector<std::string> tags = {"tags", log};
        if (binary) tags.emplace_back("--binary");
        const std::string names = Ok(tags);
        // Slot 1 is the path of the log. Changing only that runs the very same command on the
        // copy.
        tags[1] = Path("copy.xml");
        EXPECT_EQ(Ok(tags), names);
    }
    // These cover a repeated name, an empty element, mixed content, a nested path, a deep path and
    // a name outside ASCII.
    for (const char* tag :
         {"note", "note.1", "scan", "scan/front", "a/b/c/d", "r\xC3\xA9sum\xC3\xA9"}) {
        EXPECT_EQ(Ok({"get", Path("copy.xml"), tag}), Ok({"get", log, tag})) << tag;
    }
    // Both output files are overwritten in each round, so after the loop they hold the value of
    // the last tag, t.bin.
    for (const char* tag : {"all", "empty.png", "t.bin"}) {
        Ok({"extract", log, tag, Path("original.bin")});
        Ok({"extract", Path("copy.xml"), tag, Path("copied.bin")});
        EXPECT_EQ(ReadFile(Path("copied.bin")), ReadFile(Path("original.bin"))) << tag;
    }
    // Comparing the two files would also pass if both were wrong in the same way. YWJj is base64
    // for "abc", so this pins the value itself, for the entry that names its data type with the
    // prefix t instead of dt.
    EXPECT_EQ(ReadFile(Path("original.bin")), "abc");

    // Byte for byte what a load and save of the original writes: comments,
    // CDATA, stray text and the instruction all came back.
    Ok({"set", log, "x", "y"});
    // The copy gets the same new entry as the original, so that the two files can still be equal.
    Ok({"set", Path("copy.xml"), "x", "y"});
    EXPECT_EQ(ReadFile(Path("copy.xml")), ReadFile(log));
    // Equal files could both have lost the comment and the CDATA section; this shows that they are
    // there, still side by side.
    EXPECT_NE(ReadFile(log).find("<!-- kept by hand --><![CDATA[raw <b>]]>"), std::string::npos);

    // Exporting the copy gives the same JSON again.
    Ok({"import", Path("log.json"), Path("again.xml")});
    // The second copy comes from log.json and not from copy.xml, because copy.xml has gained the
    // entry x since the export.
    EXPECT_EQ(Ok({"export", Path("again.xml")}), json);
}

#ifndef _WIN32 // jq and the shell are the Linux side of the story
// Repeated names stay in order as an array; texts, sizes and base64 are exact.
TEST_F(ToolJson, JqReadsTheExport) {
    // The children of ROOT become the array "nodes" in document order: 0 is TEXT_SECTION, 1 the
    // stray text, 2 BINARY_SECTION and 3 the instruction. The jq paths below rest on these
    // positions.
    const std::string log = HandEdited("log.xml");
    Ok({"export", log, "-o", Path("log.json")});
    int status = 0;
    // The second note and note.1 are separate entries of the array, so neither a repeated name nor
    // a numbered one is merged with the first.
    EXPECT_EQ(Shell("jq -r '[.nodes[0].children[] | .element] | join(\",\")' log.json", status),
              "note,note,note.1,scan,a,r\xC3\xA9sum\xC3\xA9\n");
    EXPECT_EQ(status, 0);
    // With -j jq adds no line break, so the comparison covers the white space at both ends. The
    // fixture writes the carriage return as &#13; because an XML reader turns a bare CR LF into a
    // single LF.
    EXPECT_EQ(Shell("jq -j '.nodes[0].children[0].text' log.json", status),
              "  two spaces, a tab\t, CRLF\r\n and \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Attributes are [name, value] pairs in an array, which keeps their order. The second result
    // is for empty.png: its dt:dt is not among the attributes, only source is.
    EXPECT_EQ(
        Shell("jq -c '.nodes[0].children[3].attributes, .nodes[2].children[1].attributes' log.json",
              status),
        "[[\"kind\",\"paper\"],[\"id\",\"7\"]]\n[[\"source\",\"scanner\"]]\n");
    // Child 3 is scan, whose mixed content gives five nodes in order: its own text, front, the
    // comment, the CDATA section and the second front. keys_unsorted gives the keys as they stand
    // in the file, so their order is checked too.
    EXPECT_EQ(
        Shell("jq -c '[.nodes[0].children[3].children[] | keys_unsorted]' log.json", status),
        "[[\"text\"],[\"element\",\"text\"],[\"comment\"],[\"cdata\"],[\"element\",\"text\"]]\n");
    // "bytes" counts the decoded value, 256, and not the longer base64 text.
    EXPECT_EQ(Shell("jq -r '.nodes[2].children[0] | \"\\(.element) \\(.bytes)\"' log.json", status),
              "all 256\n");
    // od prints sixteen bytes to a row and head keeps the first row, so this shows the bytes 255
    // down to 240 as a separate base64 decoder reads them.
    EXPECT_EQ(
        Shell("jq -j '.nodes[2].children[0].base64' log.json | base64 -d | od -An -tx1 | head -1",
              status),
        " ff fe fd fc fb fa f9 f8 f7 f6 f5 f4 f3 f2 f1 f0\n");
    // The stray text keeps the line breaks and spaces around it. The instruction is split into its
    // target, "jotwick", and the rest, "keep this".
    EXPECT_EQ(Shell("jq -c '.nodes[1], .nodes[3]' log.json", status),
              "{\"text\":\"\\n  stray text\\n\"}\n{\"instruction\":\"jotwick\",\"data\":\"keep "
              "this\"}\n");
}

#endif

// Plain ASCII goes out a few characters at a time: a character that needs an
// escape or is not ASCII is written rightly wherever it stands in such a run.
TEST_F(ToolJson, TextsWithEscapesAtEveryPlaceGoBothWays) {
    // First the character as it is written in XML, then the character it means. A carriage return
    // and '<' need a reference in XML; the others can stand as they are. The last two take two and
    // four bytes in UTF-8.
    const std::vector<std::pair<std::string, std::string>> characters = {
        {"\"", "\""},
        {"\\", "\\"},
        {"\t", "\t"},
        {"\n", "\n"},
        {"&#13;", "\r"},
        {"&lt;", "<"},
        {"\x7F", "\x7F"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}};
    std::string xml = "<?xml version='1.0'?>\n"
                      "<ROOT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><TEXT_SECTION>";
    std::string expected;
    // The number of letters before the character goes from 0 to 9, so each of the nine characters
    // is met at ten places. With two letters and a quote the entry is aa"bcd, and expected gains
    // aa"bcd followed by a bar.
    for (std::size_t at = 0; at < 10; ++at) {
        for (const auto& [written, meant] : characters) {
            xml += "<t>" + std::string(at, 'a') + written + "bcd</t>";
            expected += std::string(at, 'a') + meant + "bcd|";
        }
    }
    WriteFile(Path("log.xml"), xml + "</TEXT_SECTION></ROOT>");
    // Import writes in the library's own form, so the source has to be saved in that form before
    // the two files can be compared byte for byte. The extra entry x is left out again by the
    // select in the jq line.
    Ok({"set", Path("log.xml"), "x", "y"}); // as the library writes it
    Ok({"export", Path("log.xml"), "-o", Path("log.json")});
    Ok({"import", Path("log.json"), Path("copy.xml")});
    EXPECT_EQ(ReadFile(Path("copy.xml")), ReadFile(Path("log.xml")));
#ifndef _WIN32
    int status = 0;
    // A fault that export and import share would cancel out in the round trip. jq reads the JSON
    // on its own and joins all texts with a bar after each, which is how expected was built.
    EXPECT_EQ(
        Shell("jq -j '[.nodes[0].children[] | select(.element == \"t\") | .text + \"|\"] | add' "
              "log.json",
              status),
        expected);
    EXPECT_EQ(status, 0);
#endif
}

// A log many levels deep goes both ways without running out of stack.
TEST_F(ToolJson, DeepLogsGoBothWays) {
    // Start tags and end tags are both written this many times, so the document is well formed
    // with one "x" at the bottom. A reader or writer that calls itself once per level would need
    // 20,000 nested calls.
    const int levels = 20000;
    std::string xml = "<ROOT><TEXT_SECTION>";
    for (int i = 0; i < levels; ++i)
        xml += "<a>";
    xml += "x";
    for (int i = 0; i < levels; ++i)
        xml += "</a>";
    WriteFile(Path("deep.xml"), xml + "</TEXT_SECTION></ROOT>");
    Ok({"export", Path("deep.xml"), "-o", Path("deep.json")});
    Ok({"import", Path("deep.json"), Path("copy.xml")});
    // The texts of show are compared because deep.xml was written by hand here, and its bytes need
    // not be those that import writes.
    EXPECT_EQ(Ok({"show", Path("copy.xml")}), Ok({"show", Path("deep.xml")}));
}

// Every fault is refused with its place (line:column), and nothing is written.
TEST_F(ToolJson, ImportRefusesFaultsWithTheirPlace) {
    const std::string head = "{\"format\": \"jotwick-log\", \"version\": 1, \"nodes\": [\n";
    struct Case {
        std::string json;
        // Starts with the colon that follows the name of the input, so the line number cannot
        // match only its last digits.
        std::string error; // the end of the one line on standard error
    };
    // Faults of a key are placed on the first character after its opening quote: in two spaces and
    // {"element" that is column 5. Bad base64 is placed at the start of its string, with the
    // offset inside it: in YW*j the '*' is at offset 2. What has no key of its own falls back on
    // something outside it: the entry 7 is placed on "nodes", at 1:42. The NUL byte is added as a
    // std::string of length 1, since a plain literal would end there.
    const std::vector<Case> cases = {
        {"", ":1:1: The document is empty."},
        {"{\"format\": \"jotwick-log\",\n  \"version\": 1, \"nodes\": [}", ":2:27: Invalid value."},
        {head + "{\"element\": \"a\", \"text\": \"x\"},\n{\"element\": \"b\" \"text\": \"y\"}]}",
         ":3:17: Missing a comma or '}' after an object member."},
        {head + "{\"element\": \"a\", \"text\": \"\\ud800\"}]}",
         ":2:27: The surrogate pair in string is invalid."},
        {head + "{\"element\": \"a\", \"text\": \"caf\xE9\"}]}",
         ":2:27: The string is not valid UTF-8"},
        {head + "{\"element\": \"a\", \"text\": \"a" + std::string(1, '\0') + "b\"}]}",
         ":2:28: A NUL byte in the JSON text"},
        {"[1]", ":1:1: The JSON text is not an object"},
        {"{\"format\": \"other\", \"version\": 1, \"nodes\": []}",
         ":1:3: \"format\" is not \"jotwick-log\": this is no jotwick log"},
        {"{\"format\": \"jotwick-log\", \"version\": 2, \"nodes\": []}",
         ":1:28: Unknown \"version\" (this tool reads 1)"},
        {"{\"format\": \"jotwick-log\", \"version\": 1}",
         ":1:1: The JSON text lacks \"format\", \"version\" or \"nodes\""},
        {head + "  {\"element\": 5}]}", ":2:5: \"element\" is not a string"},
        {head + "  {\"element\": \"a b\"}]}", ":2:5: Invalid element name: 'a b'"},
        {head + "  {\"element\": \"a\", \"text\": \"x\", \"children\": []}]}",
         ":2:34: An element has \"text\" or \"children\", not both"},
        {head + "  {\"element\": \"a\", \"children\": 5}]}", ":2:21: \"children\" is not an array"},
        {head + "  {\"bytes\": 1, \"element\": \"a\"}]}",
         ":2:5: \"bytes\" does not belong in an element"},
        {head + "  {\"element\": \"a\", \"colour\": \"red\"}]}",
         ":2:21: Unexpected or repeated key \"colour\""},
        {head + "  {\"element\": \"a\", \"text\": \"x\", \"text\": \"y\"}]}",
         ":2:34: Unexpected or repeated key \"text\""},
        {head + "  {\"element\": \"a\", \"bytes\": 3, \"base64\": \"YW*j\"}]}",
         ":2:43: Invalid base64 text: character '*' at offset 2"},
        {head + "  {\"element\": \"a\", \"bytes\": 4, \"base64\": \"YWJj\"}]}",
         ":2:21: \"bytes\" is not the size of the value (3 bytes)"},
        {head + "  {\"element\": \"a\", \"base64\": 5}]}", ":2:21: \"base64\" is not a string"},
        {head + "  {\"element\": \"a\", \"base64\": \"YWJj\", \"text\": \"x\"}]}",
         ":2:39: \"text\" does not belong in a binary entry"},
        {head + "  {\"element\": \"a\", \"children\": [{\"comment\": \"x\", \"data\": \"y\"}]}]}",
         ":2:51: \"data\" does not belong in this node"},
        {head +
             "  {\"instruction\": \"pi\", \"data\": \"x\"}, {\"cdata\": \"c\", \"text\": \"t\"}]}",
         ":2:41: \"cdata\" does not belong in this node"},
        {head + "  {\"data\": \"x\"}]}",
         ":2:5: A node names no \"element\", \"text\", \"cdata\", \"comment\" or \"instruction\""},
        {head + "  {\"element\": \"a\", \"attributes\": [[\"k\"]]}]}",
         ":2:21: \"attributes\" is not an array of [NAME, VALUE] strings"},
        {head + "  {\"element\": \"a\", \"attributes\": [[\"k k\", \"v\"]]}]}",
         ":2:5: Invalid attribute name: 'k k'"},
        {head + "  7]}", ":1:42: An entry of \"nodes\" is not an object"},
        {head + "  {}]}", ":1:1: An empty object is no node"},
        {head + "  {\"comment\": \"a -- b\"}]}", "2:5: "},
        // Escapes decoded before the fault do not move its place.
        {head + "{\"element\": \"a\", \"text\": \"1\\n2\\n3\\u00e9\"},\n"
                "{\"element\": \"b\" \"text\": \"y\"}]}",
         ":3:17: Missing a comma or '}' after an object member."},
        {head + "{\"element\": \"a\", \"text\": \"1\\n2\\n3\"},\n  {\"element\": 5}]}",
         ":3:5: \"element\" is not a string"},
    };
    for (const Case& c : cases) {
        WriteFile(Path("in.json"), c.json);
        // Each text is read from a file and from standard input, and both have to give the same
        // place and message.
        for (const bool piped : {false, true}) {
            const Outcome outcome = piped ? Run({"import", "-", Path("new.xml")}, c.json)
                                          : Run({"import", Path("in.json"), Path("new.xml")});
            EXPECT_EQ(outcome.status, 1) << c.json;
            // Stops the test when nothing was printed, since the checks below need a line to look
            // at.
            ASSERT_FALSE(outcome.err.empty()) << c.json;
            // Takes off the closing line break. If another one is found in the rest, the message
            // had more than one line.
            const std::string line = outcome.err.substr(0, outcome.err.size() - 1);
            EXPECT_EQ(line.find('\n'), std::string::npos) << outcome.err;
            const std::string from = piped ? "standard input" : Path("in.json");
            // Searching backwards from position 0 can only match at the start, so this means
            // "begins with".
            EXPECT_EQ(line.rfind("jotwick: " + from + ":", 0), 0u) << line;
            // Looked for anywhere in the line, because some cases give only a part of the message:
            // for the comment "a -- b" just the place is fixed, not the wording.
            EXPECT_NE(line.find(c.error), std::string::npos) << c.json << "\n" << line;
            // One target path can serve all cases because none may create it.
            EXPECT_FALSE(std::filesystem::exists(Path("new.xml"))) << c.json;
        }
    }
}

// Whatever import writes loads: namespace use that the reader refuses is
// refused with its place, and the log that --replace would replace stays as it was.
TEST_F(ToolJson, ImportRefusesNamespacesTheReaderRefuses) {
    const std::string head = "{\"format\": \"jotwick-log\", \"version\": 1, \"nodes\": [\n"
                             "{\"element\": \"TEXT_SECTION\", \"children\": [\n";
    // One entry with these attributes, on the third line.
    const auto entry = [&](const std::string& attributes) {
        // Two spaces, a brace and a quote come before the name "element", so a fault of this entry
        // is at 3:5.
        return head + "  {\"element\": \"a\", \"attributes\": [" + attributes +
               "], \"text\": \"x\"}]}]}";
    };
    // An entry inside one that has `outer` attributes; the inner one on the fourth line.
    const auto nested = [&](const std::string& outer, const std::string& inner) {
        // The inner element is indented by four spaces, which puts its faults at 4:7, while those
        // of the outer one stay at 3:5. The pair shows on which of the two a fault is reported.
        return head + "  {\"element\": \"a\", \"attributes\": [" + outer +
               "], \"children\": [\n"
               "    {\"element\": \"b\", \"attributes\": [" +
               inner + "]}]}]}]}";
    };
    // The section binds p to the data type namespace. A p:dt on an entry is then the same
    // attribute as the dt:dt that a binary value carries, though the two are spelled differently.
    const std::string binary = "{\"format\": \"jotwick-log\", \"version\": 1, \"nodes\": [\n"
                               "{\"element\": \"BINARY_SECTION\", \"attributes\": [[\"xmlns:p\", "
                               "\"urn:schemas-microsoft-com:datatypes\"]], \"children\": [\n";
    struct Case {
        std::string json;
        std::string error; // the end of the line on standard error
    };
    // A prefix holds on the element that declares it and on those inside: declared on an inner
    // element or on a sibling it does not count. Attributes are compared by namespace and local
    // name: with p and q both bound to urn:u, p:k and q:k are one attribute given twice, even if
    // the bindings stand on the outer element.
    const std::vector<Case> cases = {
        {entry("[\"p:k\", \"1\"]"), ":3:5: The prefix of the attribute 'p:k' is not declared"},
        {entry("[\"xmlns:p\", \"\"]"),
         ":3:5: The attribute 'xmlns:p' undeclares a prefix (its value is empty)"},
        {entry("[\"xmlns:xml\", \"urn:x\"]"),
         ":3:5: The attribute 'xmlns:xml' binds the reserved prefix 'xml'"},
        {entry("[\"xmlns:xmlns\", \"urn:x\"]"),
         ":3:5: The attribute 'xmlns:xmlns' declares the reserved prefix 'xmlns'"},
        {entry("[\"xmlns:p\", \"http://www.w3.org/2000/xmlns/\"]"),
         ":3:5: The attribute 'xmlns:p' binds the reserved namespace "
         "http://www.w3.org/2000/xmlns/"},
        {entry("[\"xmlns\", \"http://www.w3.org/XML/1998/namespace\"]"),
         ":3:5: The attribute 'xmlns' binds the reserved namespace"},
        {entry("[\"xmlns:p\", \"urn:u\"], [\"xmlns:q\", \"urn:u\"], [\"p:k\", \"1\"], [\"q:k\", "
               "\"2\"]"),
         ":3:5: The attributes 'p:k' and 'q:k' are one attribute once their prefixes are resolved"},
        {nested("[\"xmlns:p\", \"urn:u\"], [\"xmlns:q\", \"urn:u\"]",
                "[\"p:k\", \"1\"], [\"q:k\", \"2\"]"),
         ":4:7: The attributes 'p:k' and 'q:k' are one attribute"},
        {nested("[\"p:k\", \"1\"]", "[\"xmlns:p\", \"urn:u\"]"),
         ":3:5: The prefix of the attribute 'p:k'"},
        {head + "  {\"element\": \"a\", \"attributes\": [[\"xmlns:p\", \"urn:u\"]]},\n"
                "  {\"element\": \"b\", \"attributes\": [[\"p:k\", \"1\"]]}]}]}",
         ":4:5: The prefix of the attribute 'p:k' is not declared"},
        {entry("[\"a:b:c\", \"1\"]"), ":3:5: Invalid attribute name: 'a:b:c'"},
        {binary + "  {\"element\": \"img\", \"attributes\": [[\"xmlns:dt\", \"urn:other\"]], "
                  "\"base64\": \"YWJj\"}]}]}",
         ":3:5: A binary element cannot bind xmlns:dt to another namespace"},
        {binary + "  {\"element\": \"img\", \"attributes\": [[\"p:dt\", \"string\"]], "
                  "\"base64\": \"YWJj\"}]}]}",
         ":3:5: The attributes 'dt:dt' and 'p:dt' are one attribute"},
    };
    Ok({"set", Path("log.xml"), "note", "kept"});
    const std::string before = ReadFile(Path("log.xml"));
    for (const Case& c : cases) {
        WriteFile(Path("in.json"), c.json);
        // With --replace the existing log is no reason to refuse, so the failure can only come
        // from the JSON.
        const Outcome outcome = Run({"import", Path("in.json"), Path("log.xml"), "--replace"});
        EXPECT_EQ(outcome.status, 1) << c.json;
        EXPECT_EQ(outcome.err.rfind("jotwick: " + Path("in.json") + ":", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.error), std::string::npos) << c.json << "\n" << outcome.err;
        // Exactly one line break: one message and nothing after it.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        // Compared with the bytes read before the loop, so a change made by an earlier case would
        // show up as well.
        EXPECT_EQ(ReadFile(Path("log.xml")), before) << c.json;
    }

    // The same names where they hold: the log is written and loads.
    const std::vector<std::string> holding = {
        entry("[\"xmlns:p\", \"urn:u\"], [\"p:k\", \"1\"], [\"xml:lang\", \"en\"]"),
        entry("[\"xmlns:xml\", \"http://www.w3.org/XML/1998/namespace\"], [\"xmlns\", \"\"]"),
        entry("[\"xmlns:p\", \"urn:u\"], [\"xmlns:q\", \"urn:u\"], [\"p:k\", \"1\"], [\"q:j\", "
              "\"2\"]"),
        nested("[\"xmlns:p\", \"urn:u\"], [\"xmlns:q\", \"urn:v\"]",
               "[\"p:k\", \"1\"], [\"q:k\", \"2\"]"),
        binary + "  {\"element\": \"img\", \"attributes\": [[\"xmlns:dt\", "
                 "\"urn:schemas-microsoft-com:datatypes\"]], \"base64\": \"YWJj\"}]}]}",
    };
    // Near neighbours of the refused cases. The prefix xml needs no declaration, an empty xmlns is
    // allowed where an empty xmlns:p is not, and p:k beside q:j differ in their local names. Each
    // round replaces the log of the one before.
    for (const std::string& json : holding) {
        WriteFile(Path("in.json"), json);
        EXPECT_EQ(Ok({"import", Path("in.json"), Path("log.xml"), "--replace"}), "") << json;
        // show has to read the new file, which proves that what import wrote can be loaded.
        EXPECT_EQ(Run({"show", Path("log.xml")}).status, 0) << ReadFile(Path("log.xml"));
    }
    // The last of these logs is the binary one, so its img is what the file now holds.
    EXPECT_EQ(Ok({"extract", Path("log.xml"), "img", "-"}), "abc");
}

// The value of note tells which log a file holds: "old" comes from the export, "other" from the
// log that stood at the target.
TEST_F(ToolJson, ImportWritesANewLogUnlessToldToReplace) {
    Ok({"set", Path("log.xml"), "note", "old"});
    Ok({"export", Path("log.xml"), "-o", Path("log.json")});
    Ok({"set", Path("other.xml"), "note", "other"});
    const Outcome refused = Run({"import", Path("log.json"), Path("other.xml")});
    EXPECT_EQ(refused.status, 1);
    // The message has to name the option that would allow the import.
    EXPECT_NE(refused.err.find("--replace"), std::string::npos);
    EXPECT_EQ(Ok({"get", Path("other.xml"), "note"}), "other");
    Ok({"import", Path("log.json"), Path("other.xml"), "--replace"});
    EXPECT_EQ(Ok({"get", Path("other.xml"), "note"}), "old");
    // Standard input.
    EXPECT_EQ(Ok({"import", "-", Path("piped.xml")}, ReadFile(Path("log.json"))), "");
    // The input came through "-", from the same JSON as above, and piped.xml was new, so no
    // --replace was needed.
    EXPECT_EQ(Ok({"get", Path("piped.xml"), "note"}), "old");
}

// Export to a file replaces it only once the whole text is written.
TEST_F(ToolJson, ExportToAFileLeavesItWholeOnFailure) {
    WriteFile(Path("out.json"), "previous");
    // The text ends with both elements open, so the log cannot be loaded.
    WriteFile(Path("bad.xml"), "<ROOT><TEXT_SECTION>");
    const Outcome failed = Run({"export", Path("bad.xml"), "-o", Path("out.json")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(ReadFile(Path("out.json")), "previous");
    std::filesystem::create_directory(Path("dir"));
    // A directory in place of a log, this time without -o: it has to fail with no partial JSON on
    // standard output.
    const Outcome notAFile = Run({"export", Path("dir")});
    EXPECT_EQ(notAFile.status, 1);
    EXPECT_EQ(notAFile.out, "");
}

} // namespace

#else

// A plain TEST, as the fixture exists only where JOTWICK_TOOL is defined. The suite then shows up
// as skipped instead of missing from the results.
TEST(ToolJson, NeedsTheTool) { GTEST_SKIP() << "the jotwick tool is not built here"; }

#endif
