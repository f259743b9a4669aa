// Keys in a readable notation: d3w<Esc>, <CR>, <C-f>, <x84>, <lt>.
#pragma once

#include <string>

// Named keys: <Esc> <CR> <LF> <BS> <Tab> <Space> <lt> <Up> <Down> <Left>
// <Right> <F1> <Ins> <C-x> (Ctrl and a letter or one of @[\]^_) and <xHH>.
std::string parseKeys(const std::string& notation);
// A C-style escaped string: \n \r \t \\ \" \xHH.
std::string unescape(const std::string& text);
