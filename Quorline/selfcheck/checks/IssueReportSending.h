#pragma once
// What an issue report sends: the body and subject, the request, the JSON
// payload, the limits, the capped log, the test run's missing endpoint and
// the reading of the service's answers. Run at the end of the composition group.
void issueReportSending();
