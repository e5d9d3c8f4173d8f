# The page scripts are embedded minified. tools/minify/minify.mjs runs terser, pinned in
# tools/minify/package-lock.json and installed there by scripts/deps.sh (npm ci). Without it the
# build stops: embedding the readable files instead would ship something nobody chose.
find_program(ZUNELO_NODE NAMES node nodejs)
set(ZUNELO_MINIFY_DIR ${PROJECT_SOURCE_DIR}/tools/minify)
if(NOT ZUNELO_NODE)
  message(FATAL_ERROR "Node.js minifies the page scripts and was not found: run bash scripts/deps.sh")
endif()
if(NOT EXISTS ${ZUNELO_MINIFY_DIR}/node_modules/terser/package.json)
  message(FATAL_ERROR "terser minifies the page scripts and is not installed in "
    "${ZUNELO_MINIFY_DIR}: run bash scripts/deps.sh (it runs npm ci there)")
endif()

# Minified copies keep their place in the source tree under this folder, so that a test can
# read them as it reads the originals (tests/js: ZUNELO_SCRIPT_ROOT).
set(ZUNELO_MINIFIED_ROOT ${CMAKE_BINARY_DIR}/generated/minified)

# zunelo_minified_js(<out_var> <file>)
# Sets <out_var> to the minified copy of the .js <file>, made at build time.
function(zunelo_minified_js out_var file)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
  set(out ${ZUNELO_MINIFIED_ROOT}/${rel})
  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${ZUNELO_NODE} ${ZUNELO_MINIFY_DIR}/minify.mjs ${file} ${out}
    DEPENDS ${file} ${ZUNELO_MINIFY_DIR}/minify.mjs ${ZUNELO_MINIFY_DIR}/package-lock.json
    COMMENT "Minifying ${rel}"
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
