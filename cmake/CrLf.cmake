# Writes the text file IN as OUT with CR LF line ends, as Windows programs write text, for the
# Windows zips: cmake -DIN=FILE -DOUT=FILE [-DAUTHOR=NAME -DCONTACT=ADDRESS] -P CrLf.cmake.
# With AUTHOR and CONTACT, a report of the examples (made with the default banner) gets the
# banner of the build, so that it is what this build's morvel.exe prints.
file(READ "${IN}" text)
if(DEFINED AUTHOR)
  string(REPLACE "\n by morvel developers \n" "\n by ${AUTHOR} \n" text "${text}")
  string(REPLACE "\n Email:  morvel@example.org \n" "\n Email:  ${CONTACT} \n" text "${text}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
