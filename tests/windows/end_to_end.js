// The round trip of end_to_end.vbs from JScript: created by ProgID, texts and a file stored, the
// log saved, loaded into a second object and read back, then the error of a missing file caught.
// Runs after checks.js, in an empty working directory; prints PASS/FAIL lines and an end marker.
writeText("front.txt", "abc");
writeText("longer.txt", "this file is longer than three bytes");

var jot = new ActiveXObject("Jotwick.ILog");
jot.SetTextData("scan/front", "first page");
jot.SetTextData("scan/front", "second page");
jot.SetTextData("note", "hello");
jot.SetTextDataEx("flag", "kept", true);
jot.SetTextDataEx("flag", "replaced", true);
var tag = "scan/front", fileName = "front.txt";
jot.SetBinaryData(tag, fileName);
check("texts passed to the by-reference parameters unchanged",
      tag == "scan/front" && fileName == "front.txt", tag + " " + fileName);
jot.SetBinaryDataEx("raw", "front.txt", false);
jot.Save("log.xml");
check("saved file holds the base64 of abc", readText("log.xml").indexOf("YWJj") >= 0, readText("log.xml"));

var copy = new ActiveXObject("Jotwick.ILog");
copy.Load("log.xml");
check("first text", copy.GetTextData("scan/front") == "first page", copy.GetTextData("scan/front"));
check("unique second text", copy.GetTextData("scan/front.1") == "second page", copy.GetTextData("scan/front.1"));
check("note", copy.GetTextData("note") == "hello", copy.GetTextData("note"));
check("unique flag", copy.GetTextDataEx("flag.1", false) == "replaced", copy.GetTextDataEx("flag.1", false));
check("missing optional text", copy.GetTextDataEx("nothing/here", false) == "", "not empty");
check("text tags", tags(copy, "GetFirstTextTag", "GetNextTextTag") == "scan;note;flag;flag.1;",
      tags(copy, "GetFirstTextTag", "GetNextTextTag"));
check("binary tags", tags(copy, "GetFirstBinaryTag", "GetNextBinaryTag") == "scan;raw;",
      tags(copy, "GetFirstBinaryTag", "GetNextBinaryTag"));

copy.GetBinaryData("scan/front", "longer.txt");
check("file written back whole", readText("longer.txt") == "abc", readText("longer.txt"));
copy.GetBinaryData("raw", "raw.out");
check("second binary entry", readText("raw.out") == "abc", readText("raw.out"));

var caught = null;
try {
    copy.Load("missing.xml");
} catch (e) {
    caught = e;
}
check("Load of a missing file throws", caught != null, "nothing thrown");
if (caught != null) {
    // JScript gives the HRESULT as a signed 32-bit number.
    check("Load of a missing file: number", (caught.number >>> 0) == 0x800403E8,
          (caught.number >>> 0).toString(16));
    check("Load of a missing file: description",
          caught.description == "File does not exist: missing.xml", caught.description);
}
caught = null;
try {
    copy.Save("no-such-directory\\log.xml");
} catch (e) {
    caught = e;
}
check("Save to a missing directory throws", caught != null && caught.number != 0, "nothing thrown");
check("log unchanged after the failed Load", copy.GetTextData("note") == "hello", copy.GetTextData("note"));

copy = null;
jot = null;
WScript.Echo("END end_to_end_js");
