include(${CMAKE_CURRENT_LIST_DIR}/Minify.cmake)

# zunelo_embed_text(<target> <name> <namespace> [NO_MINIFY] FILES f1 f2 ...)
# Turns text files (page scripts) into std::string_view constants compiled into <target>.
# Each constant is named after its file: "transport.js" becomes "transport_js". Scripts (.js)
# go in minified (Minify.cmake) unless NO_MINIFY is given; other files as they are.
function(zunelo_embed_text target name namespace)
  cmake_parse_arguments(ARG "NO_MINIFY" "" "FILES" ${ARGN})
  set(inputs "")
  foreach(file IN LISTS ARG_FILES)
    if(file MATCHES "\\.js$" AND NOT ARG_NO_MINIFY)
      zunelo_minified_js(file ${file})
    endif()
    list(APPEND inputs ${file})
  endforeach()
  set(out_dir ${CMAKE_BINARY_DIR}/generated/embedded)
  set(out_cpp ${out_dir}/${name}.cpp)
  set(out_hpp ${out_dir}/${name}.hpp)
  add_custom_command(
    OUTPUT ${out_cpp} ${out_hpp}
    COMMAND ${CMAKE_COMMAND} -DOUT_CPP=${out_cpp} -DOUT_HPP=${out_hpp} -DNAMESPACE=${namespace}
            "-DFILES=${inputs}" -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp} ${out_hpp})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()

# zunelo_embed_binary(<target> <name> <namespace> ENTRIES ident1 file1 ident2 file2 ...)
# Turns binary files (icons) into std::span<const std::uint8_t> constants compiled into <target>,
# each named by the identifier given before its file.
function(zunelo_embed_binary target name namespace)
  cmake_parse_arguments(ARG "" "" "ENTRIES" ${ARGN})
  set(files "")
  set(is_file FALSE)
  foreach(item IN LISTS ARG_ENTRIES)
    if(is_file)
      list(APPEND files ${item})
      set(is_file FALSE)
    else()
      set(is_file TRUE)
    endif()
  endforeach()
  set(out_dir ${CMAKE_BINARY_DIR}/generated/embedded)
  set(out_cpp ${out_dir}/${name}.cpp)
  set(out_hpp ${out_dir}/${name}.hpp)
  add_custom_command(
    OUTPUT ${out_cpp} ${out_hpp}
    COMMAND ${CMAKE_COMMAND} -DOUT_CPP=${out_cpp} -DOUT_HPP=${out_hpp} -DNAMESPACE=${namespace}
            "-DENTRIES=${ARG_ENTRIES}" -P ${PROJECT_SOURCE_DIR}/cmake/embed_binary.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/embed_binary.cmake
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp} ${out_hpp})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()
