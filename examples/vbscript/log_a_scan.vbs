' Stores a note and a file in a Jotwick log, saves it, reads it back and lists its tags.
' Usage: cscript //nologo log_a_scan.vbs FILE   (after regsvr32 Jotwick.dll of the host's bitness)
Option Explicit

Dim scan, notes, reloaded, tag, fileName
If WScript.Arguments.Count < 1 Then
    WScript.Echo "usage: cscript //nologo log_a_scan.vbs FILE"
    WScript.Quit 2
End If
fileName = WScript.Arguments(0)

Set notes = CreateObject("Jotwick.ILog")
notes.SetTextData "scan/operator", "Ada"
notes.SetTextData "scan/remark", "first page"
notes.SetTextData "scan/remark", "second page"   ' stored as remark.1
tag = "scan/image"
notes.SetBinaryData tag, fileName                  ' the file's bytes, base64 in the XML
notes.Save "scan-log.xml"

Set reloaded = CreateObject("Jotwick.ILog")
reloaded.Load "scan-log.xml"
WScript.Echo "operator: " & reloaded.GetTextData("scan/operator")
WScript.Echo "remarks:  " & reloaded.GetTextData("scan/remark") & ", " & reloaded.GetTextData("scan/remark.1")
reloaded.GetBinaryData "scan/image", "image-copy.bin"
WScript.Echo "binary tags:"
tag = reloaded.GetFirstBinaryTag()
Do While tag <> ""
    WScript.Echo "  " & tag
    tag = reloaded.GetNextBinaryTag()
Loop

' Load and Save report their errors to the script; the data methods show a message box instead.
On Error Resume Next
reloaded.Load "no-such-log.xml"
If Err.Number <> 0 Then WScript.Echo "Load failed: " & Hex(Err.Number) & " " & Err.Source & ": " & Err.Description
