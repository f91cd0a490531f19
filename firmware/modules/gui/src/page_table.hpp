#pragma once
// Builds a model's page table from its main screen and its Connections
// pages (in the order of the pass); the rest is the same on every model.
#include "page_common.hpp"

#include <initializer_list>

GuiPageTable GUI_makePageTable(const GuiPage &main, std::initializer_list<GuiScreenDef> connections);
