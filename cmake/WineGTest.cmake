# GoogleTest for the Windows target, built from Debian's googletest source.
include_guard(GLOBAL)
set(GTEST_SRC /usr/src/googletest/googletest)
add_library(lentrix_wine_gtest STATIC
  ${GTEST_SRC}/src/gtest-all.cc
  ${GTEST_SRC}/src/gtest_main.cc)
target_include_directories(lentrix_wine_gtest SYSTEM PUBLIC ${GTEST_SRC}/include PRIVATE ${GTEST_SRC})
target_compile_options(lentrix_wine_gtest PRIVATE -w)
