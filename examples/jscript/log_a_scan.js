// Stores a note and a file in a Jotwick log, saves it, reads it back and lists its tags.
// Usage: cscript //nologo log_a_scan.js FILE   (after regsvr32 Jotwick.dll of the host's bitness)
if (WScript.Arguments.Count() < 1) {
    WScript.Echo("usage: cscript //nologo log_a_scan.js FILE");
    WScript.Quit(2);
}
var fileName = WScript.Arguments(0);

var notes = new ActiveXObject("Jotwick.ILog");
notes.SetTextData("scan/operator", "Ada");
notes.SetTextData("scan/remark", "first page");
notes.SetTextData("scan/remark", "second page");   // stored as remark.1
notes.SetBinaryData("scan/image", fileName);        // the file's bytes, base64 in the XML
notes.Save("scan-log.xml");

var reloaded = new ActiveXObject("Jotwick.ILog");
reloaded.Load("scan-log.xml");
WScript.Echo("operator: " + reloaded.GetTextData("scan/operator"));
WScript.Echo("remarks:  " + reloaded.GetTextData("scan/remark") + ", " + reloaded.GetTextData("scan/remark.1"));
reloaded.GetBinaryData("scan/image", "image-copy.bin");
WScript.Echo("binary tags:");
for (var tag = reloaded.GetFirstBinaryTag(); tag != ""; tag = reloaded.GetNextBinaryTag())
    WScript.Echo("  " + tag);

// Load and Save raise their errors; the data methods show a message box instead.
try {
    reloaded.Load("no-such-log.xml");
} catch (e) {
    WScript.Echo("Load failed: " + (e.number >>> 0).toString(16).toUpperCase() + " " + e.description);
}
