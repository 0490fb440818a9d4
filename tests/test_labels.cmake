# CTest labels, attached in one place once every test of this folder is declared, so a test added
# anywhere in tests/CMakeLists.txt gets them without a line of its own:
#   - its subsystem: the folder under tests/ its sources (a test binary) or its name's first part
#     (a script test named "<folder>.<name>") come from, e.g. `ctest -L '^gpu$'`;
#   - "display" for tests that open windows (the binaries run through the display wrapper);
#   - "sanitizer" for the binaries built under a sanitizer (names ending _sanitized, _tsan, _asan).
# The display tests marked RUN_SERIAL get a private X server each instead (see below).
# Labels set on a test by its own lines ("display", "slow", "workloads") are kept.
# The edit-build-test loop's fast subset is then `ctest --test-dir build -LE 'display|sanitizer|slow|workloads'`.

function(cvx_attach_test_labels)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  # Discovered (GoogleTest) tests exist only when CTest lists them: a file CTest reads after the
  # discovery files sets their labels from each binary's test list.
  set(script "")
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    if(NOT target MATCHES "^cvx_test_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    set(labels "")
    get_target_property(sources ${target} SOURCES)
    foreach(src IN LISTS sources)
      if(NOT IS_ABSOLUTE "${src}")
        continue()
      endif()
      file(RELATIVE_PATH rel ${dir} ${src})
      if(rel MATCHES "^([A-Za-z0-9_]+)/")
        list(APPEND labels ${CMAKE_MATCH_1})
      endif()
    endforeach()
    get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
    if("${emulator}" STREQUAL "${DISPLAY_WRAPPER}")
      list(APPEND labels display)
    endif()
    if(target MATCHES "_(sanitized|tsan|asan)$")
      list(APPEND labels sanitizer)
    endif()
    list(REMOVE_DUPLICATES labels)
    if(labels)
      string(APPEND script "if(${target}_TESTS)\n"
        "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
        "endif()\n")
    endif()
  endforeach()
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/cvx_test_labels.cmake)
  file(WRITE ${labels_file} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})

  # Tests declared here by name ("display.x", "debug.x", ...): the name's folder part.
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(NOT test MATCHES "^([A-Za-z0-9_]+)\\.")
      continue()
    endif()
    set(label ${CMAKE_MATCH_1})
    get_test_property(${test} LABELS labels)
    if(IS_DIRECTORY ${dir}/${label} AND NOT label IN_LIST labels)
      set_property(TEST ${test} APPEND PROPERTY LABELS ${label})
    endif()
    # A window test that must have the display alone (RUN_SERIAL: it reads its window back
    # through the server or finds windows by title) gets an X server of its own instead, even
    # under a shared DISPLAY, and so runs beside the others rather than holding up the run.
    get_test_property(${test} RUN_SERIAL serial)
    if("display" IN_LIST labels AND serial)
      set_tests_properties(${test} PROPERTIES RUN_SERIAL FALSE)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT CVX_OWN_DISPLAY=1)
    endif()
  endforeach()
endfunction()

# Run when this folder's CMakeLists.txt is done, after every test of it is declared.
cmake_language(DEFER CALL cvx_attach_test_labels)
