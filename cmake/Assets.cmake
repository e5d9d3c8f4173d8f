# zunelo_embed_assets(<target> <front-end dir>)
# Compresses every file of the front-end directory with Brotli at build time (host tool
# zunelo_asset_pack) and compiles the resulting asset table into <target>.
function(zunelo_embed_assets target dir)
  if(NOT TARGET zunelo_asset_pack)
    add_executable(zunelo_asset_pack
      ${PROJECT_SOURCE_DIR}/tools/asset_pack/main.cpp
      ${PROJECT_SOURCE_DIR}/src/bridge/app_origin/asset_hash.cpp)
    target_include_directories(zunelo_asset_pack PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(zunelo_asset_pack PRIVATE PkgConfig::BROTLI)
    set_target_properties(zunelo_asset_pack PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  endif()

  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*)
  list(SORT files)
  set(inputs "")
  foreach(file IN LISTS files)
    list(APPEND inputs ${dir}/${file})
  endforeach()

  set(out_cpp ${CMAKE_BINARY_DIR}/generated/assets/embedded_assets.cpp)
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/assets
    COMMAND zunelo_asset_pack ${out_cpp} ${dir} ${files}
    DEPENDS zunelo_asset_pack ${inputs}
    COMMENT "Packing the front-end"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp})
  # Tests compare served bytes with the files themselves.
  target_compile_definitions(${target} INTERFACE ZUNELO_DIST_DIR="${dir}")
endfunction()
