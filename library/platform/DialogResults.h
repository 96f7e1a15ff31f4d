// What a modal dialog answers when it ends by its OK or Cancel button, the
// Enter or Escape key, or its close box (the close box answers IDCANCEL). The
// parameter dialog, the image-list dialog and the graph window share them.
#pragma once

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
