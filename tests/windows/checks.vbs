' What the script tests share: PASS/FAIL lines and small text files in the working directory.
' The harness runs each test as this file followed by the test's own (Wine's script host
' neither includes files nor runs ExecuteGlobal definitions).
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
