' A host's whole round trip through Jotwick.dll: texts and a file stored, the log saved,
' loaded into a second object and read back, texts that must come back exactly, then the error
' of a missing file.
' Runs after checks.vbs, in an empty working directory; prints PASS/FAIL lines and an end marker.

Dim jot, copy, tag, fileName, outName, names, name
WriteText "front.txt", "abc"
WriteText "longer.txt", "this file is longer than three bytes"

Set jot = CreateObject("Jotwick.ILog")
jot.SetTextData "scan/front", "first page"
jot.SetTextData "scan/front", "second page"
jot.SetTextData "note", "hello"
jot.SetTextDataEx "flag", "kept", True
jot.SetTextDataEx "flag", "replaced", True
tag = "scan/front"
fileName = "front.txt"
jot.SetBinaryData tag, fileName
Check "by-reference texts unchanged", tag = "scan/front" And fileName = "front.txt", tag & " " & fileName
jot.SetBinaryDataEx "raw", "front.txt", False
jot.Save "log.xml"
Check "saved file holds the base64 of abc", InStr(ReadText("log.xml"), "YWJj") > 0, ReadText("log.xml")

Set copy = CreateObject("Jotwick.ILog")
copy.Load "log.xml"
Check "first text", copy.GetTextData("scan/front") = "first page", copy.GetTextData("scan/front")
Check "unique second text", copy.GetTextData("scan/front.1") = "second page", copy.GetTextData("scan/front.1")
Check "note", copy.GetTextData("note") = "hello", copy.GetTextData("note")
Check "unique flag", copy.GetTextDataEx("flag.1", False) = "replaced", copy.GetTextDataEx("flag.1", False)
Check "missing optional text", copy.GetTextDataEx("nothing/here", False) = "", "not empty"

names = ""
name = copy.GetFirstTextTag()
Do While name <> ""
    names = names & name & ";"
    name = copy.GetNextTextTag()
Loop
Check "text tags", names = "scan;note;flag;flag.1;", names
names = ""
name = copy.GetFirstBinaryTag()
Do While name <> ""
    names = names & name & ";"
    name = copy.GetNextBinaryTag()
Loop
Check "binary tags", names = "scan;raw;", names

outName = "longer.txt"
tag = "scan/front"
copy.GetBinaryData tag, outName
Check "file written back whole", ReadText("longer.txt") = "abc", ReadText("longer.txt")
copy.GetBinaryData "raw", "raw.out"
Check "second binary entry", ReadText("raw.out") = "abc", ReadText("raw.out")

' Texts come back exactly: line breaks of each kind, tabs, blanks at either end, markup
' characters. (Letters beyond ASCII are the COM client's: Wine's script engine lacks ChrW.)
Function Shown(text)
    Shown = "[" & Replace(Replace(Replace(text, vbCr, "\r"), vbLf, "\n"), vbTab, "\t") & "]"
End Function

Dim texts, exact, exactCopy, i, got
texts = Array("a" & vbCrLf & "b" & vbCr & "c", vbCr, vbCrLf, vbLf, vbLf & vbCr, vbTab, _
    "  padded  ", " " & vbTab & vbCrLf & " ", vbCr & "edges" & vbCr, "tab" & vbTab & "inside", _
    "<&>""']]>", "")
Set exact = CreateObject("Jotwick.ILog")
exact.SetTextData "t", texts(0)
For i = 0 To UBound(texts)
    exact.SetTextDataEx "exact/t" & i, texts(i), False
Next
exact.Save "exact.xml"
Set exactCopy = CreateObject("Jotwick.ILog")
exactCopy.Load "exact.xml"
got = exactCopy.GetTextData("t")
Check "CR LF and CR through Save and Load", got = texts(0), Shown(got)
For i = 0 To UBound(texts)
    got = exactCopy.GetTextDataEx("exact/t" & i, False)
    Check "text " & Shown(texts(i)) & " comes back exactly", got = texts(i), Shown(got)
Next
Set exactCopy = Nothing
Set exact = Nothing

On Error Resume Next
Err.Clear
copy.Load "missing.xml"
Check "Load of a missing file: number", Err.Number = &H800403E8, Hex(Err.Number)
Check "Load of a missing file: source", Err.Source = "TRAP", Err.Source
Check "Load of a missing file: description", Err.Description = "File does not exist: missing.xml", Err.Description
Err.Clear
copy.Save "no-such-directory\log.xml"
Check "Save to a missing directory fails", Err.Number <> 0, "no error"
Err.Clear
Check "log unchanged after the failed Load", copy.GetTextData("note") = "hello", copy.GetTextData("note")
Check "no error from the data methods", Err.Number = 0, Hex(Err.Number)
On Error GoTo 0

Set copy = Nothing
Set jot = Nothing
WScript.Echo "END end_to_end"
