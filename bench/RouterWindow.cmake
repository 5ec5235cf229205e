# The window's cards updated 30 times a second: changed meter bars only, next to repainting every card.
if(TARGET RouterWindow)
  tolvi_add_bench(CardUpdateBench SOURCES CardUpdateBench.cpp RatioReport.cpp LIBS RouterWindow)
endif()
