' The error cases of the data methods, one after another. Each shows a message box and
' returns normally; the harness reads the boxes' texts from Wine's relay trace of
' user32.MessageBoxW and compares them with messages.expected, in order.

WriteText "empty.bin", ""
WriteText "hidden.bin", "abc"
fso.GetFile("hidden.bin").Attributes = 2
WriteText "three.bin", "abc"
WriteText "no-root.xml", "<?xml version='1.0'?><OTHER><TEXT_SECTION/></OTHER>"
If Not fso.FolderExists("folder.bin") Then fso.CreateFolder "folder.bin"

Dim jot, result
Set jot = CreateObject("Jotwick.ILog")
On Error Resume Next

result = jot.GetTextData("nope")
Check "unknown text tag answers empty", result = "", result
result = jot.GetTextDataEx("nope", False)
Check "optional unknown tag answers empty", result = "", result
jot.SetTextDataEx "a b", "x", True
jot.SetBinaryDataEx "img", "missing.bin", True
jot.SetBinaryData "img", "empty.bin"
jot.SetBinaryData "img", "folder.bin"
jot.SetBinaryData "img", "hidden.bin"
jot.SetTextData "note", "text only"
jot.GetBinaryData "note", "out.bin"
Check "no file written for an unknown tag", Not fso.FileExists("out.bin"), "out.bin exists"
jot.SetBinaryData "img", "three.bin"
jot.GetBinaryData "img", "no-such-directory\out.bin"
Check "tags after the failures", jot.GetFirstBinaryTag() = "img" And jot.GetNextBinaryTag() = "", "other binary tags"
Check "no error reached the host", Err.Number = 0, Hex(Err.Number) & " " & Err.Description

Err.Clear
jot.Load "no-root.xml"
Check "a log without ROOT loads", Err.Number = 0, Hex(Err.Number) & " " & Err.Description
jot.SetTextData "x", "y"
result = jot.GetTextDataEx("x", False)
Check "nothing stored without ROOT", result = "", result
result = jot.GetFirstBinaryTag()
Check "no binary tag without ROOT", result = "", result
Check "still no error reached the host", Err.Number = 0, Hex(Err.Number) & " " & Err.Description

Set jot = Nothing
WScript.Echo "END messages"
