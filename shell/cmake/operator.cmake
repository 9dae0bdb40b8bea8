# The operator of the service as the public pages name it. The assembly puts these values in
# place of the {{OPERATOR_...}} placeholders of web/*.html and web/duzevad/*.html.
set(OPERATOR_NAME "TARVEN Software s. r. o.")
set(OPERATOR_COMPANY_NUMBER "54 873 219")
set(OPERATOR_ADDRESS "Mlynské nivy 48, 821 09 Bratislava")
set(OPERATOR_EMAIL "podpora@tarven.sk")
set(OPERATOR_PHONE "+421 2 3300 4127")
