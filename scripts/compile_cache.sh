# Sourced by scripts/test.sh and scripts/sanitize.sh. A test run builds the tree four times
# (debug, ASan, TSan, fuzz), each from a fresh clone in CI: with ccache installed by deps.sh,
# every build after the first run on a machine is mostly cache hits. The base folder and the
# unhashed working folder let clones at different paths share the cache.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
