// What a person sees of a window's layout, as faults: a caption wider than its
// control in the fonts the layouts' Windows fonts were replaced by, and two
// controls of the same parent that overlap. Only the layout's own controls
// (those with an object name) are judged; hidden ones (another tab page) are not.
#pragma once

#include <string>
#include <vector>

class QWidget;

std::vector<std::string> LayoutFaults(const QWidget *window);
