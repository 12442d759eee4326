#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer and runs each for a while. Not part of the normal build
# or of the test run.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Default 180 s per target; targets: decompress tar zip inflate64 pattern codec replace_template
# json table sqldump line_index
# (fuzz/<target>_fuzz.cpp each).
#
# Needs clang-16 and libclang-rt-16-dev (the standard library's std::expected needs a newer
# clang than 14). Crashing or slow inputs land in $FUZZ_OUT/artifacts/<target>/; copy the ones
# worth keeping into tests/fixtures/fuzz/<target>/ (crash-*, slow-* or corpus-* names), where
# tests/fuzz/kept_inputs_test.cpp replays every kept input through the same entry. The kept
# inputs also seed the next run.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
seconds="${1:-180}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(decompress tar zip inflate64 pattern codec replace_template json table sqldump line_index)
out="${FUZZ_OUT:-/tmp/quorvel-fuzz}"
cxx="${FUZZ_CXX:-clang++-16}"
mkdir -p "$out/bin" "$out/artifacts"

# clang 16 reports an older concepts level than the C++23 library headers ask for, although it
# implements what <expected> needs.
flags=(-std=c++2b -O1 -g -D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$repo/src" -I"$here")
sources=("$repo/src/decompress/reader.cpp" "$repo/src/decompress/tar.cpp"
         "$repo/src/jobs/progress_reader.cpp" "$repo/src/error.cpp" "$repo/src/utf8.cpp"
         "$repo/src/decompress/zip.cpp" "$repo/src/decompress/inflate64.cpp" "$repo/src/decompress/cp437.cpp")
libs=($(pkg-config --libs fmt zlib liblzma libzstd libarchive) -lbz2)

for t in "${targets[@]}"; do
  case "$t" in pattern|codec|replace_template|json|table|sqldump|line_index) continue ;; esac
  echo "building $t"
  "$cxx" "${flags[@]}" "$here/${t}_fuzz.cpp" "${sources[@]}" "${libs[@]}" -o "$out/bin/${t}_fuzz"
done

# Seeds: small real streams and archives made by the system's tools.
seed_root="$out/seeds"
rm -rf "$seed_root"
mkdir -p "$seed_root/decompress" "$seed_root/tar" "$seed_root/zip" "$seed_root/inflate64" "$out/tmp"
printf 'line one\nline two\r\nthree\n' > "$out/tmp/a.txt"
seq 1 2000 > "$out/tmp/b.txt"
# The first byte of a decompress seed picks the decoder (low 2 bits) and the read buffer size.
i=0
for tool in gzip zstd xz bzip2; do
  k=3
  for f in a b; do
    sel=$(printf '%03o' $((i | (k << 2))))
    { printf "\\$sel"; "$tool" -c "$out/tmp/$f.txt"; } > "$seed_root/decompress/$tool-$f" 2>/dev/null || true
    k=9
  done
  i=$((i + 1))
done
( cd "$out/tmp" && for fmt in ustar gnu pax; do
    tar -c -f "$seed_root/tar/$fmt.tar" --format=$fmt a.txt b.txt
  done )
( cd "$out/tmp" && if command -v 7z > /dev/null; then
    7z a -tzip -mm=Deflate64 -bd -bso0 "$seed_root/zip/d64.zip" a.txt b.txt > /dev/null
    7z a -tzip -mm=Deflate -bd -bso0 "$seed_root/zip/def.zip" a.txt b.txt > /dev/null
  fi
  if command -v zip > /dev/null; then zip -q -fz "$seed_root/zip/z64.zip" a.txt b.txt; fi )
# Every kept input seeds its own target again.
for t in "${targets[@]}"; do
  mkdir -p "$seed_root/$t"
  cp -n "$repo"/tests/fixtures/fuzz/"$t"/* "$seed_root/$t/" 2>/dev/null || true
done

# The search-pattern, codec, replacement-text, JSON, table, SQL dump and line index targets reach
# into most of the engine (a matcher's capture reads go through the piece tree), so every engine
# source is built once into an archive for them.
engine_targets=()
for t in "${targets[@]}"; do
  case "$t" in pattern|codec|replace_template|json|table|sqldump|line_index) engine_targets+=("$t") ;; esac
done
if [ ${#engine_targets[@]} -gt 0 ]; then
  echo "building the engine for ${engine_targets[*]}"
  rm -rf "$out/engine"
  mkdir -p "$out/engine"
  ( cd "$repo" && find src -name '*.cpp' -not -path 'src/app/*' -not -path 'src/view/*' -not -name main.cpp -not -name cli_main.cpp ) |
    xargs -P "$(nproc)" -I{} sh -c '"$1" -c $2 -DPCRE2_CODE_UNIT_WIDTH=8 $3 "$4/{}" -o "$5/$(echo {} | tr / _).o"' \
      sh "$cxx" "${flags[*]/fuzzer/fuzzer-no-link}" "$(pkg-config --cflags fmt icu-uc nlohmann_json libcurl)" "$repo" "$out/engine"
  ar rcs "$out/engine.a" "$out"/engine/*.o
  engine_libs=($(pkg-config --libs fmt libpcre2-8 libutf8proc zlib liblzma libzstd libarchive icu-uc icu-i18n libcurl libcrypto) -lbz2 -lpthread)
  for t in "${engine_targets[@]}"; do
    echo "building $t"
    "$cxx" "${flags[@]}" -DPCRE2_CODE_UNIT_WIDTH=8 "$here/${t}_fuzz.cpp" "$out/engine.a" "${engine_libs[@]}" -o "$out/bin/${t}_fuzz"
  done
fi

for t in "${targets[@]}"; do
  corpus="$out/corpus/$t"
  dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  mkdir -p "$corpus" "$out/artifacts/$t"
  echo "running $t for ${seconds}s"
  "$out/bin/${t}_fuzz" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
    -artifact_prefix="$out/artifacts/$t/" -print_final_stats=1 "$corpus" "$seed_root/$t" 2>&1 | tail -n 15
done
