# The window's cards updated 30 times a second: changed meter bars only, next to repainting every card.
if(TARGET RouterWindow)
  tolvi_add_bench(CardUpdateBench SOURCES CardUpdateBench.cpp RatioReport.cpp LIBS RouterWindow)
endif()
# The real input and output cards refreshed in place at every publication of the model, next to making
# them afresh each time.
if(TARGET RouterWindow)
  tolvi_add_bench(CardRefreshBench SOURCES CardRefreshBench.cpp RatioReport.cpp LIBS RouterWindow)
endif()

# The whole window at 30 ticks a second with 16 x 16 on the simulated host: model tick, widget update
# and painting, visible and hidden, next to repainting the whole window on every tick.
if(TARGET RouterWindow AND TARGET TolviHost)
  tolvi_add_bench(RouterViewBench SOURCES RouterViewBench.cpp RatioReport.cpp LIBS RouterWindow TolviHost)
endif()
