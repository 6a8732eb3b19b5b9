# The dependency direction, kept by the build.
#
# Links: kelto_require_layers() fails the configure step when a library links (directly or
# through others) a project library its layer may not use.
#
# Includes: kelto_write_layering_manifest() writes <build>/layering-manifest.txt (which library
# owns which folder, and what every target links), and the CTest test "layering.includes" runs
# tools/check-includes.sh on it: every header an object file of ours included (as the compiler
# recorded it in Ninja's dependency log) must belong to the target's own folder, to a library
# the target links, or to no library at all. kelto_forbid_includes() adds folders a target
# must not include from even when it links their owner (a JUCE module, say); the part layers
# of a library (kelto_require_layers(PARTS_OF ...)) are checked the same way.

# Every target defined in `dir` and the folders below it.
function(kelto_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kelto_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The project's libraries: ours and JUCE (prebuilt JUCE is an imported target).
function(kelto_is_project_library target out)
  set(result FALSE)
  if(TARGET ${target})
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    # The object libraries that make up one program (the fuzz targets) are the program's code.
    get_target_property(program_part ${target} KELTO_PROGRAM_PART)
    if(target STREQUAL "juce" OR
       (NOT imported AND NOT program_part
        AND type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY|SHARED_LIBRARY)$"))
      set(result TRUE)
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The targets `target` links, directly or through others (link-only wrappers unwrapped, other
# generator expressions left out).
function(kelto_link_closure target out)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND current STREQUAL target)
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      if(link MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
        set(link ${CMAKE_MATCH_1})
      endif()
      if(link MATCHES "^\\$<" OR link MATCHES "-NOTFOUND$" OR NOT TARGET ${link})
        continue()
      endif()
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        set(link ${aliased})
      endif()
      if(NOT link IN_LIST seen)
        list(APPEND seen ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# kelto_require_layers(FOUNDATION libs... LAYERS "libs of layer 1" "libs of layer 2" ...)
# Every library of a layer links no project library but the foundation's and those of the
# layers before its own. The foundation itself is not checked here.
# kelto_require_layers(PARTS_OF library LAYERS "parts of layer 1" "parts of layer 2" ...)
# The same for the concern folders of one library (kelto_add_subsystem's PARTS): every part
# is named once, and a part's code includes headers of the parts of earlier layers only (the
# include check, "layering.includes", holds it, as one library has no links between parts).
function(kelto_require_layers)
  cmake_parse_arguments(ARG "" "PARTS_OF" "FOUNDATION;LAYERS" ${ARGN})
  if(ARG_PARTS_OF)
    kelto_require_part_layers(${ARG_PARTS_OF} ${ARG_LAYERS})
    return()
  endif()
  set(allowed ${ARG_FOUNDATION})
  foreach(layer IN LISTS ARG_LAYERS)
    string(REPLACE " " ";" libraries "${layer}")
    foreach(library IN LISTS libraries)
      if(NOT TARGET ${library})
        message(FATAL_ERROR "kelto_require_layers: no library ${library}")
      endif()
      kelto_link_closure(${library} closure)
      foreach(link IN LISTS closure)
        kelto_is_project_library(${link} project)
        if(project AND NOT link IN_LIST allowed)
          message(FATAL_ERROR "Layering: ${library} links ${link}, which its layer may not use "
                              "(allowed: ${allowed}). See ARCHITECTURE.md.")
        endif()
      endforeach()
    endforeach()
    list(APPEND allowed ${libraries})
  endforeach()
endfunction()

function(kelto_require_part_layers library)
  if(NOT TARGET ${library})
    message(FATAL_ERROR "kelto_require_layers: no library ${library}")
  endif()
  get_target_property(parts ${library} KELTO_PARTS)
  get_target_property(home ${library} SOURCE_DIR)
  if(NOT parts)
    message(FATAL_ERROR "kelto_require_layers: ${library} is not made of parts")
  endif()
  set(named)
  set(rank 0)
  foreach(layer IN LISTS ARGN)
    string(REPLACE " " ";" layer_parts "${layer}")
    foreach(part IN LISTS layer_parts)
      if(NOT part IN_LIST parts)
        message(FATAL_ERROR "kelto_require_layers: ${library} has no part ${part}")
      endif()
      if(part IN_LIST named)
        message(FATAL_ERROR "kelto_require_layers: part ${part} of ${library} named twice")
      endif()
      list(APPEND named ${part})
      if(part STREQUAL ".")
        set(dir ${home})
      else()
        set(dir ${home}/${part})
      endif()
      set_property(GLOBAL APPEND PROPERTY KELTO_PART_LAYERS "part ${library} ${dir} ${rank}")
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  foreach(part IN LISTS parts)
    if(NOT part IN_LIST named)
      message(FATAL_ERROR "Layering: part ${part} of ${library} is in no layer. See ARCHITECTURE.md.")
    endif()
  endforeach()
endfunction()

# kelto_forbid_includes(target folder...) -- the target's objects include nothing from these
# folders, whatever it links.
function(kelto_forbid_includes target)
  foreach(folder IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY KELTO_FORBIDDEN_INCLUDES "forbid ${target} ${folder}")
  endforeach()
endfunction()

# kelto_forbid_direct_includes(NAME test FOLDER folder HEADERS header-folder ALLOWANCE file
#                              [ONLY path-regex])
# -- no file of the source folder names a header of header-folder in an #include, whatever it
# links, but those the allowance file lists with a reason (the CTest test layering.<test>,
# tools/check-direct-includes.sh). Links cannot say it where the folder reaches that library
# through another it may use. ONLY narrows the files to the paths it matches ("/include/":
# the public headers, which every includer of the library reads too).
function(kelto_forbid_direct_includes)
  cmake_parse_arguments(ARG "" "NAME;FOLDER;HEADERS;ALLOWANCE;ONLY" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KELTO_DIRECT_INCLUDE_RULES
               "${ARG_NAME}|${ARG_FOLDER}|${ARG_HEADERS}|${ARG_ALLOWANCE}|${ARG_ONLY}")
endfunction()

function(kelto_write_layering_manifest)
  kelto_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(lines "source ${PROJECT_SOURCE_DIR}")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(home ${target} SOURCE_DIR)
    list(APPEND lines "home ${target} ${home}")
    kelto_is_project_library(${target} project)
    if(project)
      # A library owns its folder (private headers, test support) and its public include
      # folders inside the source tree.
      set(owned)
      if(NOT home STREQUAL PROJECT_SOURCE_DIR)
        list(APPEND owned ${home})
      endif()
      get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
      foreach(dir IN LISTS includes)
        if(dir MATCHES "^\\$<BUILD_INTERFACE:([^>]+)>$")
          set(dir ${CMAKE_MATCH_1})
        endif()
        string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/" at)
        if(at EQUAL 0 AND NOT dir STREQUAL PROJECT_SOURCE_DIR)
          list(APPEND owned ${dir})
        endif()
      endforeach()
      if(target STREQUAL "juce")
        list(APPEND owned ${JUCE_MODULES_DIR})
      endif()
      # The VST3 kit's folder sits in JUCE's: the kit's library and JUCE (whose plug-in
      # client includes it) both own it.
      if((target STREQUAL "juce" OR target STREQUAL "kelto_vst3_kit") AND KELTO_VST3_SDK_DIR)
        list(APPEND owned ${KELTO_VST3_SDK_DIR})
      endif()
      list(REMOVE_DUPLICATES owned)
      foreach(dir IN LISTS owned)
        list(APPEND lines "owner ${dir} ${target}")
      endforeach()
    endif()
    kelto_link_closure(${target} closure)
    list(JOIN closure " " closure_text)
    list(APPEND lines "links ${target} ${target} ${closure_text}")
  endforeach()
  get_property(forbidden GLOBAL PROPERTY KELTO_FORBIDDEN_INCLUDES)
  list(APPEND lines ${forbidden})
  get_property(part_layers GLOBAL PROPERTY KELTO_PART_LAYERS)
  list(APPEND lines ${part_layers})
  list(JOIN lines "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/layering-manifest.txt.new "${text}\n")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/layering-manifest.txt.new ${CMAKE_BINARY_DIR}/layering-manifest.txt ONLY_IF_DIFFERENT)
  file(REMOVE ${CMAKE_BINARY_DIR}/layering-manifest.txt.new)

  # The parameter-id check is a build step too: a build fails on a new bare parameter-id
  # literal in production code. It runs again when a source, the catalogue or its allowance
  # changes.
  set(param_id_globs "")
  foreach(dir base editor engine events interface model platform plugin quillax sampleserver tools ui)
    list(APPEND param_id_globs ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  endforeach()
  file(GLOB_RECURSE param_id_sources CONFIGURE_DEPENDS ${param_id_globs})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/param-ids.checked
                     COMMAND ${PROJECT_SOURCE_DIR}/tools/check-param-ids.sh ${PROJECT_SOURCE_DIR}
                     COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/param-ids.checked
                     DEPENDS ${param_id_sources} ${PROJECT_SOURCE_DIR}/interface/ParameterCatalogue.txt
                             ${PROJECT_SOURCE_DIR}/tools/param-id-literals.txt
                             ${PROJECT_SOURCE_DIR}/tools/check-param-ids.sh
                     COMMENT "No bare parameter-id literals"
                     VERBATIM)
  add_custom_target(kelto_param_ids ALL DEPENDS ${CMAKE_BINARY_DIR}/param-ids.checked)

  if(KELTO_TESTS)
    if(CMAKE_GENERATOR MATCHES "Ninja")
      add_test(NAME layering.includes
               COMMAND ${PROJECT_SOURCE_DIR}/tools/check-includes.sh ${CMAKE_BINARY_DIR} ${CMAKE_MAKE_PROGRAM})
    endif()
    add_test(NAME layering.checker COMMAND ${PROJECT_SOURCE_DIR}/cmake/tests/layering/run.sh)
    get_property(direct_rules GLOBAL PROPERTY KELTO_DIRECT_INCLUDE_RULES)
    foreach(rule IN LISTS direct_rules)
      string(REPLACE "|" ";" rule "${rule}")
      list(GET rule 0 name)
      list(GET rule 1 folder)
      list(GET rule 2 headers)
      list(GET rule 3 allowance)
      list(GET rule 4 only)
      add_test(NAME layering.${name}
               COMMAND ${PROJECT_SOURCE_DIR}/tools/check-direct-includes.sh ${PROJECT_SOURCE_DIR} ${folder} ${headers}
                       ${PROJECT_SOURCE_DIR}/${allowance} "${only}")
    endforeach()
    # What that check counts as a direct include and how its allowance behaves, on a small tree.
    add_test(NAME layering.direct-includes-rule COMMAND ${PROJECT_SOURCE_DIR}/tools/tests/direct-includes/run.sh)
    # No new bare parameter-id literal in production code: ids are named through ParamId.
    add_test(NAME layering.param-ids COMMAND ${PROJECT_SOURCE_DIR}/tools/check-param-ids.sh ${PROJECT_SOURCE_DIR})
    # What that check counts as an id literal, on a small tree.
    add_test(NAME layering.param-ids-rule COMMAND ${PROJECT_SOURCE_DIR}/tools/tests/param-ids/run.sh)
    # No attach point (a dialog, link, chooser, listener or sink handed over through a setter)
    # that only tests attach, but those tools/seam-allowance.txt names with a reason.
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME layering.seams COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check-seams.py ${PROJECT_SOURCE_DIR})
    # What that check counts as a seam and as its caller, on a small tree.
    add_test(NAME layering.seams-rule COMMAND ${PROJECT_SOURCE_DIR}/tools/tests/seams/run.sh)
  endif()
endfunction()
