# One warning policy for every target of the project. CI turns warnings into errors.
add_library(tolvi_warnings INTERFACE)
target_compile_options(tolvi_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-multichar
  $<$<BOOL:${TOLVI_WERROR}>:-Werror>)

# Every project target links this; third-party code is left alone.
function(tolvi_target target)
  target_link_libraries(${target} PRIVATE tolvi_warnings)
endfunction()

# The Qt side (the program's libraries and the tests labelled "qt") may be compiled a batch of files at a
# time: Qt's headers take most of the time of compiling each of its files, so a clean build then takes a
# fraction of the time. CI builds so; a rebuild after a small change recompiles the whole batch, so it is
# off by default.
option(TOLVI_UNITY_QT "Compile the Qt side in batches of files (faster clean builds)" OFF)

# A target of the Qt side: its meta-objects generated, and batched where TOLVI_UNITY_QT asks for it.
function(tolvi_qt_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON UNITY_BUILD ${TOLVI_UNITY_QT})
endfunction()
