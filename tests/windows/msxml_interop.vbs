' Interop with the platform's own XML DOM (Msxml2.DOMDocument.6.0): a log saved by Jotwick
' reads there with the same elements, texts and base64 values, and a log that the DOM writes,
' with wrapped base64 lines, loads in Jotwick with the same entries. (The bytes of typed
' values are compared by the COM client: this script host cannot index byte arrays.)
' Needs all_bytes.bin (the bytes 0 to 255) in the working directory; the harness compares
' from_dom.bin with it afterwards. Prints PASS/FAIL lines and an end marker.
' The base64 text of the bytes 0 to 255.
Const kAllBytes = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w=="


' The host's own CreateObject: the script engine's refuses the DOM under this host.
Function NewDom()
    Dim dom
    Set dom = WScript.CreateObject("Msxml2.DOMDocument.6.0")
    dom.async = False
    dom.setProperty "SelectionLanguage", "XPath"
    Set NewDom = dom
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

Function WithoutLineBreaks(text)
    WithoutLineBreaks = Replace(Replace(Replace(text, vbCr, ""), vbLf, ""), " ", "")
End Function

WriteText "three.bin", "abc"

' --- Jotwick writes, the DOM reads ---
Dim jot, dom, node
Set jot = CreateObject("Jotwick.ILog")
jot.SetTextData "greeting", "hello world"
jot.SetTextData "scan/page", "one"
jot.SetTextData "scan/page", "two"
jot.SetBinaryData "files/bytes", "all_bytes.bin"
jot.SetBinaryData "small", "three.bin"
jot.Save "from_jotwick.xml"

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
    Check "binary entry's typed value is a byte array", VarType(node.nodeTypedValue) = vbArray + vbByte, VarType(node.nodeTypedValue)
    Check "binary entry's base64", WithoutLineBreaks(node.text) = kAllBytes, node.text
End If
Set node = dom.selectSingleNode("/ROOT/BINARY_SECTION/small")
If node Is Nothing Then
    Check "small binary entry present", False, dom.xml
Else
    Check "small binary entry's data type", node.dataType = "bin.base64", node.dataType
    Check "small binary entry's base64", WithoutLineBreaks(node.text) = "YWJj", node.text
End If

' --- The DOM writes, Jotwick reads ---
Dim out, root, section, entry, scan, wrapped, i
Set out = NewDom()
out.appendChild out.createProcessingInstruction("xml", "version='1.0'")
Set root = out.createElement("ROOT")
root.setAttribute "xmlns:dt", "urn:schemas-microsoft-com:datatypes"
out.appendChild root
Set section = out.createElement("BINARY_SECTION")
root.appendChild section
Set entry = out.createElement("bytes")
entry.dataType = "bin.base64"
' Wrapped base64 lines, as the platform's DOM writes longer values.
wrapped = vbLf
For i = 1 To Len(kAllBytes) Step 76
    wrapped = wrapped & Mid(kAllBytes, i, 76) & vbLf
Next
entry.text = wrapped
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
Check "the DOM's file holds wrapped base64", InStr(ReadText("from_dom.xml"), Mid(kAllBytes, 1, 76) & vbLf) > 0, ReadText("from_dom.xml")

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
