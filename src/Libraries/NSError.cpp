/*
 * Builds the status-domain error and its what() text; status -50 reads "Error
 * Domain=NSOSStatusErrorDomain Code=-50".
 */
#include "Libraries/NSError.h"

NSError::NSError(std::string domain, std::int64_t code)
    : m_domain(std::move(domain)), m_code(code),
      m_what("Error Domain=" + m_domain + " Code=" + std::to_string(code)) {}

std::optional<NSError> NSError::osstatus(std::int32_t status) {
    if (status == 0) return std::nullopt;
    return NSError(OSStatusErrorDomain, std::int64_t(status));
}
