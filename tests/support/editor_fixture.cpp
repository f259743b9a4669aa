/*
 * Brings an editor up to its first screen on the test platform, then lets a test replace the text,
 * type keys and read back lines, output or screen. Both output readers flush the terminal first,
 * so that bytes still buffered reach platform.output before it is read.
 */
#include "support/editor_fixture.h"

#include <cstring>

#include "support/keys.h"

EditorFixture::EditorFixture()
    : editor(std::make_unique<Editor>(platform, fullProfile)), ed(*editor) {
  termInit(ed);
  allocScreenImages(ed);
  initBuffer(ed);
  clearScreen(ed);
}

void EditorFixture::setLines(const std::vector<std::string>& texts) {
  freeBuffer(ed);
  initBuffer(ed);
  Line* last = ed.buffer.fileStart.line;
  bool first = true;
  for (const std::string& t : texts) {
    Line* l = first ? last : newLine(ed, static_cast<int32_t>(t.size() + 1));
    std::string copy = t;
    // The fresh buffer already holds one line, so the first text replaces that line's memory and
    // later texts get nodes of their own.
    if (first) {
      freeMem(l->text);
      l->text = allocMem(ed, t.size() + 1);
      l->size = static_cast<int32_t>(t.size() + 1);
    } else {
      l->prev = last;
      l->next = last->next;
      // Must run before last->next is overwritten, which is the only way to the end node here.
      last->next->prev = l;
      last->next = l;
    }
    std::memcpy(l->text, t.c_str(), t.size() + 1);
    last = l;
    first = false;
  }
  renumberLines(ed);
  ed.buffer.cursor = ed.buffer.fileStart;
  ed.buffer.screenTop = ed.buffer.fileStart;
}

std::vector<std::string> EditorFixture::lines() const {
  std::vector<std::string> out;
  // The node with a null next only marks the end and holds no text.
  for (Line* l = ed.buffer.fileStart.line; l->next != nullptr; l = l->next)
    out.emplace_back(l->text);
  return out;
}

Line* EditorFixture::line(int n) const {
  Line* l = ed.buffer.fileStart.line;
  for (int i = 1; i < n; ++i) l = l->next;
  return l;
}

std::string EditorFixture::takeOutput() {
  termFlush(ed);
  std::string out = platform.output.substr(taken);
  taken = platform.output.size();
  return out;
}

ScreenModel EditorFixture::screen() {
  termFlush(ed);
  ScreenModel model(ed.term.rows);
  model.feed(platform.output);
  return model;
}

void EditorFixture::type(const std::string& notation) {
  platform.addKeys(parseKeys(notation));
  while (!platform.keys.empty() || inputPending(ed)) editTurn(ed);
}
