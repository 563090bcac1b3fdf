# Generates, once per build folder, the development update server's CA and server certificate for
# 127.0.0.1 and an unencrypted minisign key pair. They stay in the build folder.
file(MAKE_DIRECTORY ${KELMOR_DEV_DIR})
if(NOT EXISTS ${KELMOR_DEV_DIR}/server.pem)
  find_program(OPENSSL openssl REQUIRED)
  # The CA signs with RSA: Wine's crypt32 rejects an ECDSA signature whose r or s is shorter than
  # the curve's size, which would leave about one build folder in 128 whose Windows tests fail.
  execute_process(
    COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650
            -subj "/CN=KELMOR development CA" -keyout ca.key -out ca.pem
            -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    WORKING_DIRECTORY ${KELMOR_DEV_DIR} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  execute_process(
    COMMAND ${OPENSSL} req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
            -subj "/CN=127.0.0.1" -keyout server.key -out server.csr
    WORKING_DIRECTORY ${KELMOR_DEV_DIR} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  file(WRITE ${KELMOR_DEV_DIR}/server.ext "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
  execute_process(
    COMMAND ${OPENSSL} x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650
            -extfile server.ext -out server.pem
    WORKING_DIRECTORY ${KELMOR_DEV_DIR} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT EXISTS ${KELMOR_DEV_DIR}/minisign.pub)
  find_program(MINISIGN minisign REQUIRED)
  execute_process(
    COMMAND ${MINISIGN} -G -W -f -p minisign.pub -s minisign.key
    WORKING_DIRECTORY ${KELMOR_DEV_DIR} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
endif()
