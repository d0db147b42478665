# What the fuzz run scripts share; each sources it first and passes its own
# arguments on: run-fuzz.sh [seconds per target] (default 30). It moves to
# the top of the tree and sets SECONDS_TO_RUN, BUILD (FUZZ_BUILD, default
# build-fuzz/) and DATA (../shared/testdata, read in place).
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
SECONDS_TO_RUN="${1:-30}"
BUILD="${FUZZ_BUILD:-build-fuzz}"
DATA="$(pwd)/../shared/testdata"

# fuzz_configure: configures $BUILD with clang, without the window toolkit;
# line tables are all a crash report needs of the debug information. A
# folder already configured for the fuzzers (`make test-sanitize` makes one
# too) is left as it is: ninja runs cmake itself when a list changes.
fuzz_configure() {
  if grep -qs '^TB_FUZZ:BOOL=ON$' "$BUILD/CMakeCache.txt"; then return 0; fi
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DTB_FUZZ=ON -DTB_WITH_UI=OFF >/dev/null
}

# fuzz_build TARGET...: configures $BUILD and builds the fuzzers named;
# nothing when scripts/run-fuzzers has built them all (FUZZ_BUILT=1).
fuzz_build() {
  if [ "${FUZZ_BUILT:-0}" = 1 ]; then return 0; fi
  fuzz_configure
  cmake --build "$BUILD" --target "$@" -j "${JOBS:-$(nproc)}"
}

# fuzz_run BINARY CORPUS MAX_LEN [SEED_FOLDER]...: runs one fuzzer of $BUILD
# for the bounded time; new inputs go to $BUILD/corpus/CORPUS, and those of
# the seed folders that exist seed it.
fuzz_run() {
  local binary="$1" corpus="$BUILD/corpus/$2" max_len="$3" dir
  shift 3
  local seeds=()
  for dir in "$@"; do
    if [ -d "$dir" ]; then seeds+=("$dir"); fi
  done
  mkdir -p "$corpus"
  "$BUILD/$binary" -max_total_time="$SECONDS_TO_RUN" -max_len="$max_len" -print_final_stats=1 "$corpus" "${seeds[@]}"
}
