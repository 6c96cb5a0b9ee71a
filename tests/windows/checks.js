// What the JScript tests share, as checks.vbs is for the VBScript ones: PASS/FAIL lines and small
// text files in the working directory. The harness puts this file in front of each test.
var fso = new ActiveXObject("Scripting.FileSystemObject");

function check(name, condition, detail) {
    WScript.Echo((condition ? "PASS " : "FAIL ") + name + (condition ? "" : ": " + detail));
}

function writeText(fileName, text) {
    var stream = fso.CreateTextFile(fileName, true, false);
    stream.Write(text);
    stream.Close();
}

function readText(fileName) {
    var stream = fso.OpenTextFile(fileName, 1, false, 0);
    var text = stream.AtEndOfStream ? "" : stream.ReadAll();
    stream.Close();
    return text;
}

// The tags that a GetFirst.../GetNext... pair lists, each followed by ";".
function tags(log, first, next) {
    var names = "";
    for (var name = log[first](); name != ""; name = log[next]())
        names += name + ";";
    return names;
}
