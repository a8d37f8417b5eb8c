# The real agent command line and the sandbox runtime, at the versions pinned in
# tests/support/agent_peers, for the tests that run them against loopback stand-ins:
# installed with `npm ci` into ${CMAKE_BINARY_DIR}/agent-peers (outside the globbed
# source folders) whenever the lock file changes.
find_program(NPM_EXECUTABLE npm REQUIRED)

set(PEERS_SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/support/agent_peers)
set(AGENT_PEERS_DIR ${CMAKE_BINARY_DIR}/agent-peers)
set(PEERS_INSTALLED ${AGENT_PEERS_DIR}/node_modules/.package-lock.json)
file(MAKE_DIRECTORY ${AGENT_PEERS_DIR})

add_custom_command(
  OUTPUT ${PEERS_INSTALLED}
  COMMAND ${CMAKE_COMMAND} -E copy ${PEERS_SOURCE_DIR}/package.json ${PEERS_SOURCE_DIR}/package-lock.json
          ${AGENT_PEERS_DIR}
  COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
  DEPENDS ${PEERS_SOURCE_DIR}/package.json ${PEERS_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${AGENT_PEERS_DIR}
  COMMENT "Installing the agent and sandbox runtime for the tests (npm ci)"
  VERBATIM)
add_custom_target(agent_peers ALL DEPENDS ${PEERS_INSTALLED})
