#pragma once

namespace mirvanto::host {

// Tesseract's LSTM uses OpenMP; two recognition passes running side by side
// with OpenMP's default thread count slow each other down by orders of
// magnitude. OpenMP reads OMP_THREAD_LIMIT only when it is loaded, before
// main, so when the variable is unset this sets it to 1 and executes the
// program again with the same arguments. Returns only when the limit is
// already set (or the program could not be executed again).
void ensureOpenMpThreadLimit(char** argv);

} // namespace mirvanto::host
