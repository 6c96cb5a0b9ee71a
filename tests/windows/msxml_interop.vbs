' Interop with the platform's own XML DOM (Msxml2.DOMDocument.6.0): a log saved by Jotwick
' reads there with the same elements, texts and bytes, and a log that the DOM writes, with
' its own formatting and wrapped base64 lines, loads in Jotwick with the same entries.
' Needs all_bytes.bin (the bytes 0 to 255) in the working directory; the harness compares
' from_dom.bin with it afterwards. Prints PASS/FAIL lines and an end marker.
Option Explicit

Dim fso
Set fso = CreateObject("Scripting.FileSystemObject")

Sub Check(name, condition, detail)
    If condition Then
        WScript.Echo "PASS " & name
    Else
        WScript.Echo "FAIL " & name & ": " & detail
    End If
End Sub

Sub WriteText(fileName, text)
    Dim stream
    Set stream = fso.CreateTextFile(fileName, True, False)
    stream.Write text
    stream.Close
End Sub

Function ReadText(fileName)
    Dim stream
    Set stream = fso.OpenTextFile(fileName, 1, False, 0)
    ReadText = stream.ReadAll
    stream.Close
End Function

Function NewDom()
    Dim dom
    Set dom = CreateObject("Msxml2.DOMDocument.6.0")
    dom.async = False
    dom.setProperty "SelectionLanguage", "XPath"
    Set NewDom = dom
End Function

' The bytes of a byte array as lower-case hex, through the DOM's own bin.hex conversion.
Function HexOf(bytes)
    Dim node
    Set node = NewDom().createElement("hex")
    node.dataType = "bin.hex"
    node.nodeTypedValue = bytes
    HexOf = LCase(node.text)
End Function

Function BytesOfHex(text)
    Dim node
    Set node = NewDom().createElement("hex")
    node.dataType = "bin.hex"
    node.text = text
    BytesOfHex = node.nodeTypedValue
End Function

Function TextOf(dom, path)
    Dim node
    Set node = dom.selectSingleNode(path)
    If node Is Nothing Then
        TextOf = "<missing " & path & ">"
    Else
        TextOf = node.text
    End If
End Function

Dim allHex, i
allHex = ""
For i = 0 To 255
    allHex = allHex & LCase(Right("0" & Hex(i), 2))
Next
WriteText "three.bin", "abc"

' --- Jotwick writes, the DOM reads ---
Dim log, dom, node, bytes
Set log = CreateObject("Jotwick.ILog")
log.SetTextData "greeting", "hello world"
log.SetTextData "scan/page", "one"
log.SetTextData "scan/page", "two"
log.SetBinaryData "files/bytes", "all_bytes.bin"
log.SetBinaryData "small", "three.bin"
log.Save "from_jotwick.xml"

Set dom = NewDom()
Check "DOM loads Jotwick's log", dom.load("from_jotwick.xml"), dom.parseError.reason
Check "document element", dom.documentElement.nodeName = "ROOT", dom.documentElement.nodeName
Check "namespace declaration", dom.documentElement.getAttribute("xmlns:dt") = "urn:schemas-microsoft-com:datatypes", "missing"
Check "sections in order of first use", dom.documentElement.childNodes.length = 2 And _
    dom.documentElement.firstChild.nodeName = "TEXT_SECTION" And _
    dom.documentElement.lastChild.nodeName = "BINARY_SECTION", dom.documentElement.xml
Check "text entry", TextOf(dom, "/ROOT/TEXT_SECTION/greeting") = "hello world", TextOf(dom, "/ROOT/TEXT_SECTION/greeting")
Check "nested text entry", TextOf(dom, "/ROOT/TEXT_SECTION/scan/page") = "one", TextOf(dom, "/ROOT/TEXT_SECTION/scan/page")
Check "unique nested text entry", TextOf(dom, "/ROOT/TEXT_SECTION/scan/page.1") = "two", TextOf(dom, "/ROOT/TEXT_SECTION/scan/page.1")

Set node = dom.selectSingleNode("/ROOT/BINARY_SECTION/files/bytes")
If node Is Nothing Then
    Check "binary entry present", False, dom.xml
Else
    Check "binary entry's data type", node.dataType = "bin.base64", node.dataType
    bytes = node.nodeTypedValue
    Check "binary entry's typed value is a byte array", VarType(bytes) = vbArray + vbByte, VarType(bytes)
    Check "binary entry's bytes", HexOf(bytes) = allHex, HexOf(bytes)
End If
Set node = dom.selectSingleNode("/ROOT/BINARY_SECTION/small")
If node Is Nothing Then
    Check "small binary entry present", False, dom.xml
Else
    Check "small binary entry's base64", Trim(node.text) = "YWJj", node.text
    Check "small binary entry's bytes", HexOf(node.nodeTypedValue) = "616263", HexOf(node.nodeTypedValue)
End If

' --- The DOM writes, Jotwick reads ---
Dim out, root, section, entry, scan, encoded, wrapped
Set out = NewDom()
out.appendChild out.createProcessingInstruction("xml", "version='1.0'")
Set root = out.createElement("ROOT")
root.setAttribute "xmlns:dt", "urn:schemas-microsoft-com:datatypes"
out.appendChild root
Set section = out.createElement("BINARY_SECTION")
root.appendChild section
Set entry = out.createElement("bytes")
entry.dataType = "bin.base64"
entry.nodeTypedValue = BytesOfHex(allHex)
encoded = entry.text
' Wrapped base64 lines, as the platform's DOM writes longer values.
If InStr(encoded, vbLf) = 0 Then
    wrapped = ""
    For i = 1 To Len(encoded) Step 76
        wrapped = wrapped & Mid(encoded, i, 76) & vbLf
    Next
    entry.text = wrapped
End If
section.appendChild entry
Set section = out.createElement("TEXT_SECTION")
root.appendChild section
Set entry = out.createElement("greeting")
entry.text = "from the DOM"
section.appendChild entry
Set scan = out.createElement("scan")
section.appendChild scan
Set entry = out.createElement("page")
entry.text = "nested"
scan.appendChild entry
out.save "from_dom.xml"
Check "the DOM's base64 is wrapped", InStr(ReadText("from_dom.xml"), vbLf) > 0, ReadText("from_dom.xml")

Dim copy, names, name
Set copy = CreateObject("Jotwick.ILog")
copy.Load "from_dom.xml"
Check "text entry from the DOM", copy.GetTextData("greeting") = "from the DOM", copy.GetTextData("greeting")
Check "nested entry from the DOM", copy.GetTextData("scan/page") = "nested", copy.GetTextData("scan/page")
names = ""
name = copy.GetFirstTextTag()
Do While name <> ""
    names = names & name & ";"
    name = copy.GetNextTextTag()
Loop
Check "text tags from the DOM", names = "greeting;scan;", names
Check "binary tags from the DOM", copy.GetFirstBinaryTag() = "bytes" And copy.GetNextBinaryTag() = "", "other tags"
copy.GetBinaryData "bytes", "from_dom.bin"
Check "binary entry written out", fso.FileExists("from_dom.bin"), "from_dom.bin missing"
If fso.FileExists("from_dom.bin") Then
    Check "binary entry's size", fso.GetFile("from_dom.bin").Size = 256, fso.GetFile("from_dom.bin").Size
End If

WScript.Echo "END msxml_interop"
