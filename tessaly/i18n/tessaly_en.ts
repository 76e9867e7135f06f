<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>tessaly::EditorStrokeWidthSlider</name>
    <message numerus="yes">
        <source>%n points</source>
        <translation>
            <numerusform>%n point</numerusform>
            <numerusform>%n points</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tessaly::FeedScreen</name>
    <message numerus="yes">
        <source>Moved %n screenshots to Trash</source>
        <translation>
            <numerusform>Moved %n screenshot to Trash</numerusform>
            <numerusform>Moved %n screenshots to Trash</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tessaly::FreeUpSpaceSettings</name>
    <message numerus="yes">
        <source>Move %n synced screenshots to the Trash?</source>
        <translation>
            <numerusform>Move %n synced screenshot to the Trash?</numerusform>
            <numerusform>Move %n synced screenshots to the Trash?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tessaly::JunkTriageView</name>
    <message numerus="yes">
        <source>Move %n screenshots to Trash?</source>
        <translation>
            <numerusform>Move %n screenshot to Trash?</numerusform>
            <numerusform>Move %n screenshots to Trash?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tessaly::StatusMenu</name>
    <message numerus="yes">
        <source>%n uploads pending</source>
        <comment>Menu-bar status item tooltip showing the number of pending uploads.</comment>
        <translation>
            <numerusform>%n upload pending</numerusform>
            <numerusform>%n uploads pending</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Tessaly, %n uploads pending</source>
        <comment>VoiceOver label for the menu-bar status item with pending uploads.</comment>
        <translation>
            <numerusform>Tessaly, %n upload pending</numerusform>
            <numerusform>Tessaly, %n uploads pending</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tessaly::SyncDashboard</name>
    <message numerus="yes">
        <source>%n screenshots</source>
        <translation>
            <numerusform>%n screenshot</numerusform>
            <numerusform>%n screenshots</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tessaly::TrashView</name>
    <message numerus="yes">
        <source>Permanently delete %n screenshots?</source>
        <translation>
            <numerusform>Permanently delete %n screenshot?</numerusform>
            <numerusform>Permanently delete %n screenshots?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tessaly::UploadProgressStrip</name>
    <message numerus="yes">
        <source>%n uploads failed</source>
        <translation>
            <numerusform>%n upload failed</numerusform>
            <numerusform>%n uploads failed</numerusform>
        </translation>
    </message>
</context>
</TS>
