// The system colours the program paints with, taken from the application's
// palette so that they follow the desktop theme. Owns no state.
// Threads: GUI thread only. Errors: none.
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

// Background and text of editable areas such as grid cells.
inline QColor clWindow()
{
    return QGuiApplication::palette().color(QPalette::Base);
}
inline QColor clWindowText()
{
    return QGuiApplication::palette().color(QPalette::Text);
}
// Face, text and the light and dark edges of raised controls and captions.
inline QColor clBtnFace()
{
    return QGuiApplication::palette().color(QPalette::Button);
}
inline QColor clBtnText()
{
    return QGuiApplication::palette().color(QPalette::ButtonText);
}
inline QColor clBtnHighlight()
{
    return QGuiApplication::palette().color(QPalette::Light);
}
inline QColor clBtnShadow()
{
    return QGuiApplication::palette().color(QPalette::Dark);
}
