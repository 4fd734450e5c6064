# Turns a word list with one word a line (Debian's wamerican) into the C++
# string literal the engine compiles in: its lower-case entries of the letters
# a to z, one a line. Capitalised entries (places, people) and inflections
# with an apostrophe are left out: the engine asks only whether a word is an
# ordinary English word.
#   cmake -DINPUT=/usr/share/dict/american-english -DOUTPUT=english_words_data.inc -P english-words.cmake
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "english-words: no word list at ${INPUT}")
endif()
file(STRINGS "${INPUT}" words ENCODING UTF-8 REGEX "^[a-z]+$")
list(LENGTH words count)
if(count LESS 10000)
  message(FATAL_ERROR "english-words: ${INPUT} holds only ${count} lower-case words")
endif()
list(JOIN words "\n" joined)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by scripts/english-words.cmake: do not edit.\nR\"words(${joined})words\"\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
