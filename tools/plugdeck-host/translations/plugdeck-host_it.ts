<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="en">
<context>
    <name>plugdeck-host</name>
    <message>
        <source>Data folder: %1</source>
        <translation>Cartella dei dati: %1</translation>
    </message>
    <message>
        <source>Pick a command from the menu or the tool bar. The plug-in checks its pages in the background while this window is open.</source>
        <translation>Scegli un comando dal menu o dalla barra degli strumenti. Il plug-in controlla le sue pagine in sottofondo finché questa finestra è aperta.</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Esci</translation>
    </message>
</context>
</TS>
