# One warning policy for every target of the project. CI turns warnings into errors.
add_library(tolvi_warnings INTERFACE)
target_compile_options(tolvi_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-multichar
  $<$<BOOL:${TOLVI_WERROR}>:-Werror>)

# Every project target links this; third-party code is left alone.
function(tolvi_target target)
  target_link_libraries(${target} PRIVATE tolvi_warnings)
endfunction()
