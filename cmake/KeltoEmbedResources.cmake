# kelto_embed_resources(target MANIFEST file FUNCTION qualified::Name [FILES_DIR folder])
#
# Compiles image files into `target` as byte arrays in read-only data, with their registration
# list for EmbeddedResources (ui/skin). The manifest has one registration a line,
# "<id> <sub-id> <variant> <file>" (the file relative to FILES_DIR, by default the manifest's
# folder; '#' starts a comment); a file named on several lines is stored once. Files made at
# build time (FILES_DIR in the build tree) are outputs of a custom command the build knows. The generated source defines
#   std::span<const Morvane::JuceMorvaneLib::EmbeddedResourceRegistration> qualified::Name();
# which the caller declares and hands to EmbeddedResources::SetRegistrationList.
function(kelto_embed_resources target)
  cmake_parse_arguments(ARG "" "MANIFEST;FUNCTION;FILES_DIR" "" ${ARGN})
  if(NOT ARG_MANIFEST OR NOT ARG_FUNCTION)
    message(FATAL_ERROR "kelto_embed_resources: MANIFEST and FUNCTION are required")
  endif()
  get_filename_component(manifest ${ARG_MANIFEST} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
  kelto_read_embed_manifest(${manifest} entries "${ARG_FILES_DIR}")
  set(files)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 3 file)
    list(APPEND files ${file})
  endforeach()
  list(REMOVE_DUPLICATES files)
  string(MAKE_C_IDENTIFIER ${ARG_FUNCTION} stem)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT=${output} -DFUNCTION=${ARG_FUNCTION}
            -DFILES_DIR=${ARG_FILES_DIR} -P ${KELTO_EMBED_SCRIPT}
    DEPENDS ${manifest} ${files} ${KELTO_EMBED_SCRIPT}
    COMMENT "Embedding the images of ${manifest}" VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# The registrations of a manifest as "<id>|<sub-id>|<variant>|<absolute file>" entries; the
# files are relative to files_dir, or to the manifest's folder when it is empty.
function(kelto_read_embed_manifest manifest out files_dir)
  get_filename_component(base ${manifest} DIRECTORY)
  if(files_dir)
    set(base ${files_dir})
  endif()
  file(STRINGS ${manifest} lines)
  set(entries)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^(-?[0-9]+)[ \t]+(-?[0-9]+)[ \t]+([01])[ \t]+(.+)$")
      message(FATAL_ERROR "${manifest}: not \"<id> <sub-id> <variant> <file>\": ${line}")
    endif()
    list(APPEND entries "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}|${CMAKE_MATCH_3}|${base}/${CMAKE_MATCH_4}")
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

set(KELTO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResourceFiles.cmake)
